/*
 * Holds the platform-neutral part of running a program elevated: which environment names count as
 * caller-chosen, and how pkexec's exit code becomes an outcome and a message.
 */
#include "os/Elevation.h"

namespace Zelmora {
namespace Os {

// A name shorter than the prefix does not match: "ZL_X" is caller-chosen, "ZL" is not.
bool isCallerChosenSetting(const std::string& name) { return name == "PROGRAMDATA" || name.compare(0, 3, "ZL_") == 0; }

ElevatedRun elevatedRunFromExit(int pkexecExitCode) {
	ElevatedRun run;
	run.exitCode = pkexecExitCode;
	// pkexec keeps 126 for a dismissed dialog and 127 for missing authorization; other codes from
	// 0 up are the program's own.
	if (pkexecExitCode == 126 || pkexecExitCode == 127) run.outcome = ElevatedRun::Refused;
	else if (pkexecExitCode < 0) run.outcome = ElevatedRun::Failed;
	else run.outcome = ElevatedRun::Ran;
	return run;
}

std::string ElevatedRun::describe(const std::string& program) const {
	switch (outcome) {
		case Ran:
			return program + " ran elevated and ended with exit code " + std::to_string(exitCode);
		case Refused:
			return "administrator rights for " + program + " were refused: " +
				   (exitCode == 126 ? std::string("the password dialog was dismissed")
									: "polkit did not authorize it (pkexec exit code " + std::to_string(exitCode) + ")");
		case NoPkexec:
			return "administrator rights are needed for " + program + ", and pkexec is not installed to ask for them";
		case Failed:
			// Failed shares the final return, which leaves no path without a text.
			break;
	}
	return "pkexec could not be run for " + program;
}

}  // namespace Os
}  // namespace Zelmora
