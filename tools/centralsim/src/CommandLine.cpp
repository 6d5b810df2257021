/*
 * Turns the argument list into a mode and a map of option texts, which text() and number() then
 * read. parse() checks only the shape: a known mode, known names, one value each and no repeats.
 * It does not check that a mode got the options it needs or that a value makes sense; numbers are
 * checked when number() reads them, addressees in parseAddressee().
 */
#include "CommandLine.h"

#include <cstdlib>
#include <set>

namespace CentralSim {

namespace {

const std::set<std::string>& knownOptions() {
	static const std::set<std::string> options = {"address", "port", "to", "topic", "body", "body-file",
												  "timeout-ms", "scenario", "record", "name"};
	return options;
}

}  // namespace

bool CommandLine::parse(int argc, char** argv, std::string& error) {
	if (argc < 2) {
		error = "no mode given";
		return false;
	}
	mode_ = argv[1];
	if (mode_ != "send" && mode_ != "serve") {
		error = "unknown mode " + mode_;
		return false;
	}
	// Options come in pairs, so for "send --port 80" the name is at index 2 and its value at 3. A
	// value is taken as it is, even when it begins with "--".
	for (int i = 2; i < argc; i += 2) {
		std::string option = argv[i];
		// The prefix test must come first: substr(2) throws on a text shorter than two characters,
		// and such a text has already failed the compare.
		if (option.compare(0, 2, "--") != 0 || knownOptions().count(option.substr(2)) == 0) {
			error = "unknown option " + option;
			return false;
		}
		if (i + 1 >= argc) {
			error = option + " needs a value";
			return false;
		}
		if (!options_.emplace(option.substr(2), argv[i + 1]).second) {
			error = option + " given twice";
			return false;
		}
	}
	return true;
}

std::string CommandLine::text(const std::string& option, const std::string& fallback) const {
	auto it = options_.find(option);
	return it == options_.end() ? fallback : it->second;
}

// The fallback is not held against the limits, and value stays untouched when the result is false.
bool CommandLine::number(const std::string& option, int fallback, int minimum, int maximum, int& value) const {
	auto it = options_.find(option);
	if (it == options_.end()) {
		value = fallback;
		return true;
	}
	char* end = nullptr;
	long parsed = std::strtol(it->second.c_str(), &end, 10);
	// An empty text needs its own test because strtol leaves end on the terminator there, as it
	// does after a whole number. "80x" stops at the x and fails.
	if (it->second.empty() || *end != '\0' || parsed < minimum || parsed > maximum) return false;
	value = static_cast<int>(parsed);
	return true;
}

bool CommandLine::parseAddressee(const std::string& text, Zelmora::MQ::Address& to) {
	if (text == "server") {
		to = Zelmora::MQ::Address::server();
		return true;
	}
	// Only the first colon splits, so "display:a:b" means the role display and the name "a:b".
	size_t colon = text.find(':');
	if (colon == std::string::npos) return false;
	std::string role = text.substr(0, colon);
	static const std::map<std::string, Zelmora::MQ::KvoProtoZLMQRoleType> names = {
		{"thirdparty", Zelmora::MQ::KvoProtoZLMQRoleType_ThirdParty},
		{"host", Zelmora::MQ::KvoProtoZLMQRoleType_HostSDK},
		{"display", Zelmora::MQ::KvoProtoZLMQRoleType_Display},
	};
	auto named = names.find(role);
	if (named != names.end()) {
		to = Zelmora::MQ::Address(named->second, text.substr(colon + 1));
		return true;
	}
	char* end = nullptr;
	long number = std::strtol(role.c_str(), &end, 10);
	// The number must lie above 0 and below the central server's role, so that role can be had
	// only by writing "server".
	if (role.empty() || *end != '\0' || number <= 0 || number >= Zelmora::MQ::KvoProtoZLMQRoleType_CentralServer) return false;
	to = Zelmora::MQ::Address(static_cast<Zelmora::MQ::KvoProtoZLMQRoleType>(number), text.substr(colon + 1));
	return true;
}

const char* CommandLine::usage() {
	return "usage:\n"
		   "  centralsim send  --address HOST --port PORT --to ADDRESSEE --topic TOPIC\n"
		   "                   (--body JSON | --body-file FILE) [--timeout-ms MS] [--name NAME]\n"
		   "  centralsim serve --address HOST --port PORT --scenario FILE --record FILE [--name NAME]\n"
		   "ADDRESSEE: server, or ROLE:NAME with ROLE thirdparty, host, display or a number\n";
}

}  // namespace CentralSim
