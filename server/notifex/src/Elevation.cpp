#include "Elevation.h"

std::vector<std::string> Elevation::relaunchCommand(const std::string& pkexec, const std::string& program,
													 const std::vector<std::string>& arguments, const Environment& environment) {
	std::vector<std::string> command{pkexec, "/usr/bin/env"};
	for (const auto& variable : environment) {
		// A name env could take for an option or that holds '=' cannot be passed on.
		if (variable.first.empty() || variable.first[0] == '-' || variable.first.find('=') != std::string::npos) continue;
		command.push_back(variable.first + "=" + variable.second);
	}
	command.push_back(program);
	command.insert(command.end(), arguments.begin(), arguments.end());
	return command;
}
