// Display processes started as the host starts them: the client executable with "/ui",
// the screen id and its options, in a process group of its own, ended with the
// simulator. Output goes to a log file per screen. Start, stop and reap from the one
// thread that lives as long as the simulator (the children die with that thread).
#pragma once

#include <string>
#include <vector>

namespace CentralSim {

class DisplayLauncher {
public:
	// The process id, or -1 with why in error.
	static int start(const std::string& executable, const std::vector<std::string>& arguments,
					 const std::string& logFile, std::string& error);
	// SIGKILL to the process and its group.
	static void kill(int pid);
	// SIGTERM, then SIGKILL when it has not ended within graceMs; reaps it.
	static void stop(int pid, int graceMs);
	// True when the process has ended; status then holds its exit code, or 128 + the
	// signal that ended it. Reaps it.
	static bool ended(int pid, int& status);
};

}  // namespace CentralSim
