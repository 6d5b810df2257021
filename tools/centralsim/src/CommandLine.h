// The simulator's command line: a mode followed by --name value options.
#pragma once

#include "ZLMQ/Subject.h"

#include <map>
#include <string>
#include <vector>

namespace CentralSim {

class CommandLine {
public:
	// False, with why in error, for a missing mode, an unknown or repeated option or an
	// option without value.
	bool parse(int argc, char** argv, std::string& error);

	const std::string& mode() const { return mode_; }
	bool has(const std::string& option) const { return options_.count(option) != 0; }
	std::string text(const std::string& option, const std::string& fallback = std::string()) const;
	// False when present but not a whole number in [minimum, maximum].
	bool number(const std::string& option, int fallback, int minimum, int maximum, int& value) const;

	// "server", or ROLE:NAME with ROLE a number or thirdparty, host, display.
	static bool parseAddressee(const std::string& text, Zelmora::MQ::Address& to);
	static const char* usage();

private:
	std::string mode_;
	std::map<std::string, std::string> options_;
};

}  // namespace CentralSim
