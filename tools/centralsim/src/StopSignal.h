// Waiting for the request to end the program (SIGINT, SIGTERM).
#pragma once

namespace CentralSim {

class StopSignal {
public:
	// Call before any thread starts, so that all threads leave the signals to wait().
	static void block();
	// Returns when one of them arrives.
	static void wait();
};

}  // namespace CentralSim
