// Program entry of the wall client: the role chosen by the first argument, the process's
// service controller, the single-instance test per role, elevation, and the one-shot
// install and uninstall switches. Called on the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Muralon/ServiceController.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Muralon {

enum class Role {
	Uninstall,   // "/uninstall"
	Host,        // "/host"
	Ui,          // "/ui"
	Install,     // "/install"
	RunService,  // "/runservice": the tray that also starts the service
	Default,     // anything else: the service under the service layer, else the tray
};

// argv[1] compared exactly (case and length); a missing argument is the empty word.
Role selectRole(int argc, char** argv);

// The running executable's folder and file name, joined.
std::string executablePath();
// The OEM product name followed by " Muralon".
std::string clientServiceName();

// The controller that main creates; empty before and in the service role.
std::shared_ptr<ServiceController> processServiceController();
void setProcessServiceController(const std::shared_ptr<ServiceController>& controller);

// True when opening the service registry was refused for lack of rights.
bool needsElevation(const Public::Plinth::ErrorInfo& openResult);

// Machine id + "_muralon_" + roleWord.
std::string instanceMutexName(const std::string& roleWord);
// True when another process holds the role's mutex; otherwise this process takes it and
// keeps it until it ends. A mutex that cannot be made counts as not running.
bool isInstanceRunning(const std::string& roleWord);

// Each of argv[1..] in double quotes followed by one blank ("" for none); inner quotes
// are kept as they are. The text shown for an elevated start.
std::string elevationArgumentText(int argc, char** argv);
// Runs exePath elevated with the arguments, each kept as one argument, through pkexec,
// and waits until it has ended (the display and its cookie are all it gets of this
// environment). Writes "appname:<exePath>" to standard output first; logs the outcome.
void runAsAdmin(const std::string& exePath, const std::vector<std::string>& arguments);
// runAsAdmin with argv[1..].
void relaunchElevated(const std::string& exePath, int argc, char** argv);

// remove, create and runService on the process's controller, results ignored; 0.
int installService();
// Stops a running tray, then removes the service; -1 when the removal failed, else 0.
int uninstallService();
// Runs the service role until the service has stopped: 0, or -1 when this process was
// not started as a service.
int runServiceDispatcher();

}  // namespace Muralon
}  // namespace Zelmora
