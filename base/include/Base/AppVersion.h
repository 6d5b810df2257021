// An application's version record: the Version numbers, the application's name and
// its build time. The constructor (in the library) parses the build time text
// "YYYY-MM-DD HH:MM:SS"; any other text leaves it zero.
#pragma once

#include <string>
#include <utility>

#include "Base/SystemTime.h"
#include "Plinth/Version.h"

namespace Public {
namespace Plinth {

class AppVersion : public Version {
public:
	AppVersion(const std::string& name, int major, int minor, int oem, int build, const std::string& revision,
			   const std::string& buildTime);

	AppVersion(const AppVersion& other) : Version(other), name(other.name), buildTime(other.buildTime) {}
	// Moves the name; the Version part and the time are copied.
	AppVersion(AppVersion&& other) : Version(other), name(std::move(other.name)), buildTime(other.buildTime) {}

	AppVersion& operator=(const AppVersion& other) {
		if (this != &other) {
			Version::operator=(other);
			name = other.name;
			buildTime = other.buildTime;
		}
		return *this;
	}
	AppVersion& operator=(AppVersion&& other) {
		if (this != &other) {
			Version::operator=(other);
			name = std::move(other.name);
			buildTime = other.buildTime;
		}
		return *this;
	}
	~AppVersion() override {}

	std::string name;
	SystemTime buildTime;
};

}  // namespace Plinth
}  // namespace Public
