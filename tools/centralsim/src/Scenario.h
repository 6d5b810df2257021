// What the simulator answers: per topic a result code, a text and an optional body,
// read from a JSON file {"replies": {"<topic>": {"code": 0, "text": "", "body": {...}}}}.
#pragma once

#include "Protocol/ZLPacket.h"

#include <map>
#include <memory>
#include <string>

namespace CentralSim {

struct Reply {
	int code = 0;
	std::string text;
	std::shared_ptr<Zelmora::Protocol::ZLPacket> body;  // null: result only
};

class Scenario {
public:
	// False, with why in error, when the file cannot be read or does not fit the format.
	bool load(const std::string& path, std::string& error);

	const std::map<std::string, Reply>& replies() const { return replies_; }

private:
	std::map<std::string, Reply> replies_;
};

}  // namespace CentralSim
