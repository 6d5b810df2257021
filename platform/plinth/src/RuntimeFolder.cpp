/*
 * Picks the folder for runtime files, creating it when needed, and turns free-form names into file
 * names for it. An account's own folder is tried first and the machine-wide one is the fallback;
 * lookups add the session account's folder for root and the machine-wide one for others. File
 * names keep ASCII letters, digits, '-', '_' and non-leading dots, escape other bytes as %XX, and
 * swap the tail of an overlong result for a hash of the whole name.
 */
#include "Plinth/RuntimeFolder.h"

#include <cstdint>
#include <cstdlib>

#include "RuntimeFolder_p.h"

namespace Public {
namespace Plinth {

std::string machineRuntimeFolder() {
	const char* configured = std::getenv("ZL_RUNTIME_DIR");
	std::string folder = configured != nullptr && *configured != '\0' ? configured : "/run/zelmora";
	while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
	makeFolderTree(folder, true);
	return folder;
}

std::string runtimeFolder() {
	std::string own = ownAccountFolder();
	if (!own.empty() && makeFolderTree(own, true)) return own;
	return machineRuntimeFolder();
}

std::vector<std::string> runtimeLookupFolders() {
	std::vector<std::string> folders{runtimeFolder()};
	std::string other = isRootAccount() ? sessionAccountFolder() : machineRuntimeFolder();
	if (!other.empty() && other != folders.front()) folders.push_back(other);
	return folders;
}

namespace {

const size_t maxReversibleLength = 200;
// 180 kept characters, '~' and 16 hex digits make 197 at most, within the limit of 200.
const size_t hashedPrefixLength = 180;

uint64_t fnv1a64(const std::string& text) {
	uint64_t hash = 14695981039346656037ull;
	for (unsigned char c : text) {
		hash ^= c;
		hash *= 1099511628211ull;
	}
	return hash;
}

bool keptAsIs(unsigned char c, bool first) {
	if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
	if (c == '-' || c == '_') return true;
	// A leading dot is escaped, so ".." becomes "%2E.".
	return c == '.' && !first;
}

}  // namespace

std::string runtimeFileName(const std::string& name) {
	static const char hexDigits[] = "0123456789ABCDEF";
	// A lone '%' never comes out of the encoding otherwise.
	if (name.empty()) return "%";
	std::string encoded;
	encoded.reserve(name.size());
	for (size_t i = 0; i < name.size(); ++i) {
		unsigned char c = static_cast<unsigned char>(name[i]);
		if (keptAsIs(c, i == 0)) {
			encoded += static_cast<char>(c);
		} else {
			encoded += '%';
			encoded += hexDigits[c >> 4];
			encoded += hexDigits[c & 0x0f];
		}
	}
	if (encoded.size() <= maxReversibleLength) return encoded;
	// '~' is always encoded, so a hashed name never equals a reversible one.
	size_t cut = hashedPrefixLength;
	// The cut must not split an escape: a '%' at index 179 moves it to 179, one at 178 moves it to
	// 178.
	if (encoded[cut - 1] == '%') cut -= 1;
	else if (encoded[cut - 2] == '%') cut -= 2;
	std::string hashed = encoded.substr(0, cut) + "~";
	uint64_t hash = fnv1a64(name);
	for (int shift = 60; shift >= 0; shift -= 4) hashed += hexDigits[(hash >> shift) & 0x0f];
	return hashed;
}

}  // namespace Plinth
}  // namespace Public
