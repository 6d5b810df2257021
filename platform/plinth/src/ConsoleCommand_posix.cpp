/*
 * Runs a small command loop on the terminal until a command, the end of input or a close event
 * ends it. Without an interactive terminal it just waits for the close. Either way the loop
 * registers as a waiter with CloseEvents and returns only once the close counts as handled.
 */
#include "Plinth/ConsoleCommand.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "CloseEvents.h"

namespace Public {
namespace Plinth {

namespace {

// Repeats after partial writes and interruptions; any other failure drops the rest of the text
// silently.
void writeOut(const std::string& text) {
	size_t done = 0;
	while (done < text.size()) {
		ssize_t written = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
		if (written < 0 && errno == EINTR) continue;
		if (written <= 0) return;
		done += static_cast<size_t>(written);
	}
}

std::string trimmed(const std::string& text) {
	const char* blanks = " \t\r\n";
	size_t first = text.find_first_not_of(blanks);
	if (first == std::string::npos) return std::string();
	size_t last = text.find_last_not_of(blanks);
	return text.substr(first, last - first + 1);
}

// Only a terminal whose foreground we are: reading it from the background would stop the process.
bool interactiveTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

enum LoopEnd { LoopEnd_Command, LoopEnd_Close, LoopEnd_NoInput };

// True when the command ends the loop.
bool runCommand(const std::string& loopName, const std::string& line) {
	std::string command = trimmed(line);
	if (command == "quit" || command == "exit") return true;
	if (command.empty()) return false;
	if (command == "help") {
		writeOut(loopName + " commands: help, quit, exit\n");
	} else {
		writeOut("unknown command '" + command + "'; commands: help, quit, exit\n");
	}
	return false;
}

LoopEnd readCommands(const std::string& loopName) {
	const std::string prompt = loopName + "> ";
	writeOut(prompt);
	std::string pending;
	for (;;) {
		pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {CloseEvents::handledDescriptor(), POLLIN, 0}};
		if (::poll(waits, 2, -1) < 0) {
			if (errno == EINTR) continue;
			return LoopEnd_NoInput;
		}
		// Checked before the input, so a handled close wins over commands typed but not yet read.
		if (waits[1].revents & POLLIN) {
			writeOut("\n");
			return LoopEnd_Close;
		}
		if (waits[0].revents == 0) continue;
		char bytes[512];
		ssize_t count = ::read(STDIN_FILENO, bytes, sizeof(bytes));
		if (count < 0 && errno == EINTR) continue;
		// End of input (Ctrl-D) ends the loop as "quit" does; an error leaves only the close to wait for.
		if (count == 0) return LoopEnd_Command;
		if (count < 0) return LoopEnd_NoInput;
		// A read may bring part of a line or several lines. "he" followed by "lp\nquit\n" runs
		// help, then quit. Text without a newline at the end of input is not run.
		pending.append(bytes, static_cast<size_t>(count));
		for (size_t newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
			std::string line = pending.substr(0, newline);
			pending.erase(0, newline + 1);
			if (runCommand(loopName, line)) return LoopEnd_Command;
			writeOut(prompt);
		}
	}
}

void runLoop(const std::string& loopName) {
	CloseEvents::ensureInstalled();
	// Must precede the wait: with no callback and no waiter, handleSignal would end the process
	// instead of the loop.
	CloseEvents::addWaiter();
	LoopEnd end = interactiveTerminal() ? readCommands(loopName) : LoopEnd_NoInput;
	if (end == LoopEnd_Command) {
		CloseEvents::endByConsole();
	} else {
		// After LoopEnd_Close this returns at once, as the phase is already handled; after
		// LoopEnd_NoInput it blocks until a close.
		CloseEvents::waitHandled();
	}
	CloseEvents::removeWaiter();
}

}  // namespace

ConsoleCommand::ConsoleCommand() {}

ConsoleCommand::~ConsoleCommand() {}

void ConsoleCommand::run(const std::string& loopName) { runLoop(loopName); }

void ConsoleCommand::runCmd(const std::string& name) { runLoop(name); }

}  // namespace Plinth
}  // namespace Public
