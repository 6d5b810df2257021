// The in-memory external system of the fixture plug-in: sites (address, port, one
// account, doors) read once from the sites file, and the doors' state. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tarn {

enum TarnError {
	TarnError_OpenForUnsupported = -2,
	TarnError_NoSite = -20,       // nothing at that address and port
	TarnError_Refused = -21,      // wrong user or password
	TarnError_NotLoggedIn = -22,  // the door's session has ended
	TarnError_Timeout = -23,      // the login took longer than its time-out
};

struct DoorState {
	std::string id;
	std::string name;
	// Whether the site keeps a door open for a time by itself.
	bool timedOpen = false;
	// Returned by every command when not 0.
	int failCode = 0;
	// How long each command takes.
	uint32_t delayMs = 0;
	bool open = false;
	std::chrono::steady_clock::time_point closeAt;
	bool closeAtSet = false;
};

struct Site {
	std::string address;
	int32_t port = 0;
	std::string user;
	// Lower-case hex SHA-256 of the password; the password itself is never kept.
	std::string passwordSha256;
	uint32_t loginDelayMs = 0;
	std::vector<std::shared_ptr<DoorState>> doors;
};

class TarnSites {
public:
	// Reads the sites file: {"sites": [{"address", "port", "user", "passwordSha256",
	// "loginDelayMs", "doors": [{"id", "name", "timedOpen", "failCode", "delayMs"}]}]}. False with
	// error for an unreadable or malformed file.
	bool load(const std::string& path, std::string& error);

	std::shared_ptr<Site> find(const std::string& address, int32_t port) const;
	// Whether user and password are the site's account.
	static bool accepts(const Site& site, const std::string& user, const std::string& password);
	static std::string sha256Hex(const std::string& text);

	// Guards every DoorState.
	std::mutex& doorMutex() { return doorMutex_; }

private:
	std::vector<std::shared_ptr<Site>> sites_;
	std::mutex doorMutex_;
};

}  // namespace Tarn
