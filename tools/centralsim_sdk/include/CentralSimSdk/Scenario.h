// What the simulated central server knows: users, its own server record, the range
// of compatible client versions, walls, views and tour plans (format in README.md).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Protocol/LayoutStructures.h"
#include "Protocol/MuralonStructures.h"
#include "Protocol/ZLServerInfo.h"

namespace CentralSimSdk {

struct Scenario {
	struct User {
		std::string name;
		std::string password;  // a test fixture's password; compared in constant time, never printed
	};
	struct Wall {
		std::string id;
		Zelmora::Protocol::ZLProtoMuralonDetailInfo info;
		Zelmora::Protocol::ZLProtoMuralonDetail detail;
	};

	std::vector<User> users;
	ZLServerInfo server;
	std::string minVersion = "0.0.0.0";
	std::string maxVersion = "255.255.255.255";
	std::vector<Wall> walls;
	std::map<std::string, Zelmora::Protocol::ZLProtoViewInfo> views;
	std::map<std::string, Zelmora::Protocol::ZLProtoTourPlanInfo> tourPlans;

	// From JSON text or a file; false with a reason (never a password) when it is malformed.
	static bool fromJson(const std::string& text, Scenario& scenario, std::string& error);
	static bool fromFile(const std::string& path, Scenario& scenario, std::string& error);
};

}  // namespace CentralSimSdk
