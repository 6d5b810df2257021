#include "os/Elevation.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Plinth/Process.h"

extern char** environ;

namespace Zelmora {
namespace Os {

namespace {

// Only the system's own copies, never one found through the caller's PATH.
const char* const pkexecLocations[] = {"/usr/bin/pkexec", "/bin/pkexec"};

std::string variable(const char* name) {
	const char* value = std::getenv(name);
	return value != nullptr ? value : "";
}

}  // namespace

bool elevatedForCaller() {
	if (::geteuid() != 0) return false;
	return !variable("PKEXEC_UID").empty() || ::getuid() != ::geteuid();
}

std::vector<std::string> forgetCallerChosenSettings() {
	std::vector<std::string> cleared;
	if (!elevatedForCaller()) return cleared;
	for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
		const char* equals = std::strchr(*entry, '=');
		if (equals == nullptr) continue;
		std::string name(*entry, static_cast<size_t>(equals - *entry));
		if (isCallerChosenSetting(name)) cleared.push_back(name);
	}
	for (const std::string& name : cleared) ::unsetenv(name.c_str());
	return cleared;
}

std::string pkexecPath() {
	for (const char* path : pkexecLocations) {
		if (::access(path, X_OK) == 0) return path;
	}
	return std::string();
}

std::vector<std::string> displayEnvironment() {
	std::vector<std::string> environment;
	std::string display = variable("DISPLAY");
	if (!display.empty()) environment.push_back("DISPLAY=" + display);
	std::string authority = variable("XAUTHORITY");
	// Root's home is not the caller's: name the caller's cookie file outright.
	std::string home = variable("HOME");
	if (authority.empty() && !home.empty() && ::access((home + "/.Xauthority").c_str(), R_OK) == 0)
		authority = home + "/.Xauthority";
	if (!authority.empty()) environment.push_back("XAUTHORITY=" + authority);
	return environment;
}

ElevatedRun runElevated(const std::string& program, const std::vector<std::string>& arguments) {
	std::string pkexec = pkexecPath();
	if (pkexec.empty()) {
		ElevatedRun run;
		run.outcome = ElevatedRun::NoPkexec;
		return run;
	}
	std::vector<std::string> command{program};
	command.insert(command.end(), arguments.begin(), arguments.end());
	// pkexec keeps of its environment only what the action allows (the display and the
	// cookie) and a few locale and terminal settings; these two are set explicitly.
	Public::Plinth::Process::Options options;
	options.environment = displayEnvironment();
	// The terminal stays the child's, for pkexec's own password prompt without a desktop agent.
	std::shared_ptr<Public::Plinth::Process> started =
		Public::Plinth::Process::createProcess(pkexec, command, false, false, &options);
	if (!started) return ElevatedRun();
	int exitCode = -1;
	while (!started->waitExit(60000, &exitCode)) {
	}
	return elevatedRunFromExit(exitCode);
}

}  // namespace Os
}  // namespace Zelmora
