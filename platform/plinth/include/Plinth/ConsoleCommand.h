// The console command loop of a console program. On a terminal it reads commands
// ("quit" or "exit" end it); otherwise it waits until the process is told to close.
// A close event ends it too; it returns only after the close callback has finished.
#pragma once

#include <string>

namespace Public {
namespace Plinth {

class ConsoleCommand {
public:
	ConsoleCommand();
	~ConsoleCommand();
	ConsoleCommand(const ConsoleCommand&) = delete;
	ConsoleCommand& operator=(const ConsoleCommand&) = delete;

	// Blocks the calling thread in the loop named loopName (the prompt).
	void run(const std::string& loopName);

	static void runCmd(const std::string& name);
};

}  // namespace Plinth
}  // namespace Public
