// The "wall" mode: the central server and the host of a wall together. It serves the
// client SDK's server side from a scenario, writes each virtual screen's create record
// into its screen segment (kept for the whole session, so that a restarted display
// reads it again), starts the display processes, and takes one JSON request per line
// on standard input (wall commands with JSON bodies, starts, kills, ...), printing one
// JSON line per reply and per event on standard output. Runs on the main thread.
#pragma once

namespace CentralSim {

class WallSession {
public:
	// argv[1] is "wall". Exit code 0 after a "stop" request, end of input or SIGINT/SIGTERM;
	// 2 for a bad command line or scenario.
	static int run(int argc, char** argv);
};

}  // namespace CentralSim
