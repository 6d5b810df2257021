#include "Muralon/RoleEntry.h"

#include <cstdio>
#include <cstdlib>

#include "Base/Log.h"
#include "Plinth/Process.h"

namespace Zelmora {
namespace Muralon {

std::vector<std::string> elevationCommand(const std::string& exePath, const std::vector<std::string>& arguments) {
	std::vector<std::string> command = {"pkexec"};
	// pkexec starts the program with a clean environment; a program with windows needs
	// the display of the session it was started in.
	std::vector<std::string> display;
	for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
		const char* value = std::getenv(name);
		if (value != nullptr && *value != '\0') display.push_back(std::string(name) + "=" + value);
	}
	if (!display.empty()) {
		command.push_back("/usr/bin/env");
		command.insert(command.end(), display.begin(), display.end());
	}
	command.push_back(exePath);
	command.insert(command.end(), arguments.begin(), arguments.end());
	return command;
}

void runAsAdmin(const std::string& exePath, const std::vector<std::string>& arguments) {
	std::printf("appname:%s", exePath.c_str());
	std::fflush(stdout);
	std::vector<std::string> command = elevationCommand(exePath, arguments);
	std::vector<std::string> rest(command.begin() + 1, command.end());
	std::shared_ptr<Public::Plinth::Process> started =
		Public::Plinth::Process::createProcess(command.front(), rest, true, true);
	if (!started) {
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "runAsAdmin", __LINE__,
								 "cannot start %s elevated: pkexec is needed and could not be started", exePath);
	}
}

}  // namespace Muralon
}  // namespace Zelmora
