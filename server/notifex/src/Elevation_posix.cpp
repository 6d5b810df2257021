/*
 * Supplies the system side of a relaunch with root's rights: the check for them, pkexec's path and
 * the variables to carry over, which relaunchCommand joins into the list that execute runs. Each
 * call reads the process state anew; nothing is cached here.
 */
#include "Elevation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char** environ;

using namespace Public::Plinth;

namespace {

// Only the system's own copies, never one found through the caller's PATH.
const char* const pkexecLocations[] = {"/usr/bin/pkexec", "/bin/pkexec"};

bool kept(const std::string& name) {
	return name == "DISPLAY" || name == "XAUTHORITY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
		   name == "PROGRAMDATA" || name.compare(0, 3, "ZL_") == 0;
}

}  // namespace

bool Elevation::isElevated() { return ::geteuid() == 0; }

std::string Elevation::pkexecPath() {
	for (const char* path : pkexecLocations) {
		if (::access(path, X_OK) == 0) return path;
	}
	return std::string();
}

Elevation::Environment Elevation::keptEnvironment() {
	Environment environment;
	bool hasAuthority = false;
	for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
		// Split at the first '=', so a value may hold more of them: "ZL_A=b=c" gives the name ZL_A
		// and the value b=c.
		const char* equals = std::strchr(*entry, '=');
		if (equals == nullptr) continue;
		std::string name(*entry, static_cast<size_t>(equals - *entry));
		if (!kept(name)) continue;
		environment.emplace_back(name, equals + 1);
		if (name == "XAUTHORITY") hasAuthority = true;
	}
	// The X server's cookie is found through the caller's home, which root's differs from.
	const char* home = std::getenv("HOME");
	// Added only when the environment has no XAUTHORITY entry, so one set explicitly keeps its
	// value.
	if (!hasAuthority && home != nullptr && *home != '\0') {
		std::string authority = std::string(home) + "/.Xauthority";
		if (::access(authority.c_str(), R_OK) == 0) environment.emplace_back("XAUTHORITY", authority);
	}
	return environment;
}

ErrorInfo Elevation::execute(const std::vector<std::string>& command) {
	if (command.empty()) return ErrorInfo(Error_Code_Fail, "elevate: no command");
	std::vector<char*> argv;
	// The pointers borrow command's strings, which must stay unchanged until execv; the null added
	// after them ends the list.
	for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);
	::execv(argv[0], argv.data());
	return ErrorInfo::fromNative(errno, "execv " + command[0]);
}
