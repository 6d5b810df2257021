/*
 * Turns a scenario's JSON text into a Scenario, section by section, and stops at the first
 * malformed one with a reason in error. fromFile only reads the bytes and hands them to fromJson.
 * Plain texts go through the text helper, while wall, view and tour plan records go through
 * parseRecord, which leaves their checking to the protocol's own parser. Sections may be absent,
 * and what they would have set then keeps its default.
 */
#include "CentralSimSdk/Scenario.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Protocol/ZLPacket.h"

namespace CentralSimSdk {

namespace {

using Json = nlohmann::json;

// A record written in the protocol's JSON form, without its "type" member.
bool parseRecord(const Json& value, Zelmora::Protocol::ZLPacket& record, const std::string& where, std::string& error) {
	if (!value.is_object()) {
		error = where + " is not an object";
		return false;
	}
	// Works on a copy because the input is const. The record's own type name replaces any "type"
	// in the file: {"a":1} for a record named X is parsed as {"a":1,"type":"X"}.
	Json typed = value;
	typed["type"] = record.typeName();
	if (!Zelmora::Protocol::ZLPacket::parseFromString(typed.dump(), &record, true)) {
		error = where + " is not a valid " + std::string(record.typeName());
		return false;
	}
	return true;
}

bool text(const Json& object, const char* key, std::string& out) {
	auto found = object.find(key);
	// A missing key counts as success and leaves out as it was, which is how defaults such as
	// minVersion survive. Callers that need a value must test for empty themselves.
	if (found == object.end()) return true;
	if (!found->is_string()) return false;
	out = found->get<std::string>();
	return true;
}

}  // namespace

bool Scenario::fromJson(const std::string& input, Scenario& scenario, std::string& error) {
	Json root = Json::parse(input, nullptr, false);
	if (root.is_discarded() || !root.is_object()) {
		error = "the scenario is not a JSON object";
		return false;
	}
	// Filled in place of the caller's object, so a failure halfway leaves the caller's scenario
	// unchanged.
	Scenario result;
	if (root.contains("users")) {
		if (!root["users"].is_array()) {
			error = "\"users\" is not an array";
			return false;
		}
		for (const Json& user : root["users"]) {
			User entry;
			if (!user.is_object() || !text(user, "name", entry.name) || !text(user, "password", entry.password) ||
				entry.name.empty()) {
				error = "a user needs a \"name\" and a \"password\" text";
				return false;
			}
			result.users.push_back(entry);
		}
	}
	if (root.contains("server")) {
		const Json& server = root["server"];
		ZLServerNodeDetail& detail = result.server.node.detail;
		if (!server.is_object() || !text(server, "id", result.server.node.identity.id) ||
			!text(server, "name", result.server.node.identity.name) || !text(server, "version", detail.version)) {
			error = "\"server\" needs \"id\", \"name\" and \"version\" texts";
			return false;
		}
		// Name and id are stored twice, in the node's identity and in its detail, and must stay
		// equal.
		detail.name = result.server.node.identity.name;
		detail.systemId = result.server.node.identity.id;
		if (server.contains("addresses")) {
			if (!server["addresses"].is_array()) {
				error = "\"server.addresses\" is not an array";
				return false;
			}
			for (const Json& address : server["addresses"]) {
				if (!address.is_string()) {
					error = "\"server.addresses\" holds a non-text";
					return false;
				}
				detail.addresses.push_back(address.get<std::string>());
			}
			result.server.addresses = detail.addresses;
		}
		if (server.contains("port")) {
			// Read as 64 bits before the range test, so a huge number is refused and not cut down
			// to a valid port. Negative numbers and fractions fail the unsigned test; 65535 passes
			// and 65536 does not.
			if (!server["port"].is_number_unsigned() || server["port"].get<uint64_t>() > 65535) {
				error = "\"server.port\" is not a port number";
				return false;
			}
			detail.port = server["port"].get<uint32_t>();
		}
		result.server.node.selection.selected = server.value("selected", true);
	}
	if (root.contains("compatibleVersions")) {
		const Json& range = root["compatibleVersions"];
		if (!range.is_object() || !text(range, "min", result.minVersion) || !text(range, "max", result.maxVersion)) {
			error = "\"compatibleVersions\" needs \"min\" and \"max\" texts";
			return false;
		}
	}
	if (root.contains("walls")) {
		if (!root["walls"].is_array()) {
			error = "\"walls\" is not an array";
			return false;
		}
		for (const Json& wall : root["walls"]) {
			Wall entry;
			// The empty test also catches a missing id, which text lets through.
			if (!wall.is_object() || !text(wall, "id", entry.id) || entry.id.empty()) {
				error = "a wall needs an \"id\" text";
				return false;
			}
			std::string where = "wall \"" + entry.id + "\"";
			if (wall.contains("info") && !parseRecord(wall["info"], entry.info, where + " info", error)) return false;
			if (wall.contains("detail") && !parseRecord(wall["detail"], entry.detail, where + " detail", error))
				return false;
			// A wall "w1" whose info is absent or has no wallId gets "w1" here, while a wallId
			// given in the file is kept.
			if (entry.info.wallId.empty()) entry.info.wallId = entry.id;
			result.walls.push_back(entry);
		}
	}
	// Both sections are objects keyed by id and share their checks; only the target map differs.
	for (const char* section : {"views", "tourPlans"}) {
		if (!root.contains(section)) continue;
		if (!root[section].is_object()) {
			error = std::string("\"") + section + "\" is not an object";
			return false;
		}
		for (auto item = root[section].begin(); item != root[section].end(); ++item) {
			std::string where = std::string(section) + " \"" + item.key() + "\"";
			if (std::string(section) == "views") {
				if (!parseRecord(item.value(), result.views[item.key()], where, error)) return false;
			} else if (!parseRecord(item.value(), result.tourPlans[item.key()], where, error)) {
				return false;
			}
		}
	}
	scenario = result;
	return true;
}

bool Scenario::fromFile(const std::string& path, Scenario& scenario, std::string& error) {
	std::ifstream file(path, std::ios::binary);
	if (!file) {
		error = "cannot read " + path;
		return false;
	}
	// An empty file gives an empty text, which fromJson refuses as not being a JSON object.
	std::stringstream content;
	content << file.rdbuf();
	return fromJson(content.str(), scenario, error);
}

}  // namespace CentralSimSdk
