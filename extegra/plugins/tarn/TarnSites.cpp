/*
 * Reads the sites file into shared Site and DoorState objects, finds a site by address and port,
 * and checks an account against its stored password digest. load builds the whole list aside and
 * puts it in place after the last entry is read, so a failed load leaves the earlier list as it
 * was.
 */
#include "TarnSites.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace Tarn {

namespace {

bool readDoor(const nlohmann::json& json, DoorState& door, std::string& error) {
	if (!json.is_object() || !json.contains("id") || !json["id"].is_string()) {
		error = "a door needs a text id";
		return false;
	}
	door.id = json["id"].get<std::string>();
	// value() gives the default for a missing key but throws when the type does not fit, such as a
	// number for the name; load catches that.
	door.name = json.value("name", std::string());
	door.timedOpen = json.value("timedOpen", false);
	door.failCode = json.value("failCode", 0);
	door.delayMs = json.value("delayMs", 0u);
	return true;
}

bool readSite(const nlohmann::json& json, Site& site, std::string& error) {
	if (!json.is_object() || !json.contains("address") || !json.contains("port")) {
		error = "a site needs an address and a port";
		return false;
	}
	// The check above proves that the keys exist, not their types: a port written as text makes
	// get throw, and load reports it.
	site.address = json["address"].get<std::string>();
	site.port = json["port"].get<int32_t>();
	site.user = json.value("user", std::string());
	site.passwordSha256 = json.value("passwordSha256", std::string());
	site.loginDelayMs = json.value("loginDelayMs", 0u);
	// A site without a doors key gets an empty array and so no doors.
	for (const nlohmann::json& entry : json.value("doors", nlohmann::json::array())) {
		std::shared_ptr<DoorState> door = std::make_shared<DoorState>();
		if (!readDoor(entry, *door, error)) return false;
		site.doors.push_back(door);
	}
	return true;
}

}  // namespace

bool TarnSites::load(const std::string& path, std::string& error) {
	std::ifstream file(path, std::ios::binary);
	if (!file) {
		error = "cannot read " + path;
		return false;
	}
	std::ostringstream text;
	text << file.rdbuf();
	try {
		nlohmann::json json = nlohmann::json::parse(text.str());
		std::vector<std::shared_ptr<Site>> sites;
		// at() throws when "sites" is missing, which ends in the catch below like a parse error.
		for (const nlohmann::json& entry : json.at("sites")) {
			std::shared_ptr<Site> site = std::make_shared<Site>();
			if (!readSite(entry, *site, error)) return false;
			sites.push_back(site);
		}
		sites_ = sites;
	} catch (const nlohmann::json::exception& failure) {
		error = path + ": " + failure.what();
		return false;
	}
	return true;
}

std::shared_ptr<Site> TarnSites::find(const std::string& address, int32_t port) const {
	for (const std::shared_ptr<Site>& site : sites_) {
		// The address is compared as exact text, and the first match wins if the file repeats an
		// address and port.
		if (site->address == address && site->port == port) return site;
	}
	return std::shared_ptr<Site>();
}

bool TarnSites::accepts(const Site& site, const std::string& user, const std::string& password) {
	std::string digest = sha256Hex(password);
	// The sizes are compared first because CRYPTO_memcmp reads digest.size() bytes from both
	// sides. Its running time does not depend on where the bytes differ.
	bool sameHash = digest.size() == site.passwordSha256.size() &&
					CRYPTO_memcmp(digest.data(), site.passwordSha256.data(), digest.size()) == 0;
	return sameHash && user == site.user;
}

std::string TarnSites::sha256Hex(const std::string& text) {
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
	static const char hexDigits[] = "0123456789abcdef";
	std::string hex;
	for (unsigned int i = 0; i < length; ++i) {
		// High half first: byte 0xa7 becomes "a7", so the 32 bytes of a SHA-256 digest give 64
		// characters.
		hex += hexDigits[digest[i] >> 4];
		hex += hexDigits[digest[i] & 0x0f];
	}
	return hex;
}

}  // namespace Tarn
