// Administrator rights, which the service registry asks for: here they are root's. A
// program without them relaunches itself through pkexec, which asks for an
// administrator's password and keeps nothing of the caller's environment but what the
// command line passes on.
#pragma once

#include "Plinth/ErrorInfo.h"

#include <string>
#include <utility>
#include <vector>

class Elevation {
public:
	typedef std::vector<std::pair<std::string, std::string>> Environment;

	static bool isElevated();
	// pkexec's path, empty when it is not installed.
	static std::string pkexecPath();
	// What the relaunched program needs of this environment: the display, and the
	// product's own settings (ZL_*, PROGRAMDATA).
	static Environment keptEnvironment();
	// pkexec, env with the kept variables, the program and its arguments, as one argument
	// list (no shell reads it).
	static std::vector<std::string> relaunchCommand(const std::string& pkexec, const std::string& program,
													const std::vector<std::string>& arguments, const Environment& environment);
	// Replaces this process by command; returns only on failure.
	static Public::Plinth::ErrorInfo execute(const std::vector<std::string>& command);
};
