// Administrator rights, which the service registry asks for: root's here. A program
// without them runs itself again through polkit's pkexec and waits for it; the polkit
// action installed with the programs (org.zelmora.elevation.policy) names the program
// in the password dialog and lets the display and its cookie through, nothing else of
// the caller's environment.
#pragma once

#include <string>
#include <vector>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Os {

// Environment variables that choose the machine's folders and OEM file.
bool isCallerChosenSetting(const std::string& name);

// True when this process runs with root's rights on behalf of another account: started
// by pkexec (PKEXEC_UID set) or set-user-id (real and effective ids differ).
bool elevatedForCaller();
// In such a process, clears the caller-chosen settings (ZL_*, PROGRAMDATA), so that it
// works in the machine's own folders. Call first in main, before anything reads them.
// Returns the names cleared.
std::vector<std::string> forgetCallerChosenSettings();

// pkexec's path, only the system's own copy; empty when it is not installed.
std::string pkexecPath();
// "NAME=value" entries of the display (DISPLAY) and its cookie (XAUTHORITY, or the
// caller's ~/.Xauthority when that variable is unset): what reaches the elevated program.
std::vector<std::string> displayEnvironment();

// How a run through pkexec ended.
struct ElevatedRun {
	enum Outcome {
		Ran,       // the program ran elevated and ended with exitCode
		Refused,   // pkexec 127: not authorized (also no agent to ask); 126: the dialog was dismissed
		Failed,    // pkexec could not be started or its end was not seen
		NoPkexec,  // pkexec is not installed
	};
	Outcome outcome = Failed;
	int exitCode = -1;
	// One line for the log.
	std::string describe(const std::string& program) const;
};

// Runs program with arguments elevated through pkexec and waits until it has ended
// (pkexec serves only a parent that is alive).
ElevatedRun runElevated(const std::string& program, const std::vector<std::string>& arguments);
// The outcome for pkexec's exit status.
ElevatedRun elevatedRunFromExit(int pkexecExitCode);

}  // namespace Os
}  // namespace Zelmora
