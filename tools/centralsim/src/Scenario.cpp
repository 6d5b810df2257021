/*
 * Reads the whole file, checks it entry by entry and builds a map from topic to reply, with bodies
 * already turned into protocol structures. Because bodies are converted at load time, a wrong one
 * is reported here with its topic and not when a request arrives. The first fault ends the load.
 */
#include "Scenario.h"

#include "BodyJson.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace CentralSim {

bool Scenario::load(const std::string& path, std::string& error) {
	std::ifstream file(path, std::ios::binary);
	if (!file) {
		error = "cannot read scenario " + path;
		return false;
	}
	std::ostringstream text;
	text << file.rdbuf();
	// With exceptions turned off, a syntax error yields a discarded value, which the next test
	// catches.
	nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
	if (doc.is_discarded() || !doc.is_object()) {
		error = "scenario " + path + " is not a JSON object";
		return false;
	}
	auto replies = doc.find("replies");
	if (replies == doc.end() || !replies->is_object()) {
		error = "scenario " + path + " needs a \"replies\" object";
		return false;
	}
	// Entries gather in a local map, so a failed load leaves the earlier replies as they were.
	std::map<std::string, Reply> loaded;
	for (auto entry = replies->begin(); entry != replies->end(); ++entry) {
		const nlohmann::json& given = entry.value();
		std::string where = "reply to " + entry.key() + " in " + path;
		if (entry.key().empty() || !given.is_object()) {
			error = where + " must be an object under a topic";
			return false;
		}
		// A member that is absent keeps its default: code 0, empty text, no body. {} is thus a
		// valid reply that reports success.
		Reply reply;
		auto code = given.find("code");
		if (code != given.end()) {
			if (!code->is_number_integer()) {
				error = where + ": \"code\" must be an integer";
				return false;
			}
			reply.code = code->get<int>();
		}
		auto replyText = given.find("text");
		if (replyText != given.end()) {
			if (!replyText->is_string()) {
				error = where + ": \"text\" must be a string";
				return false;
			}
			reply.text = replyText->get<std::string>();
		}
		auto body = given.find("body");
		// An absent body and an explicit null mean the same, a reply with a result only.
		if (body != given.end() && !body->is_null()) {
			std::string bodyError;
			reply.body = BodyJson::toPacket(*body, bodyError);
			if (!reply.body) {
				error = where + ": " + bodyError;
				return false;
			}
		}
		loaded[entry.key()] = reply;
	}
	// The new map replaces the old one as a whole; a second load does not merge.
	replies_.swap(loaded);
	return true;
}

}  // namespace CentralSim
