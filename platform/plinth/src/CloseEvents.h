// Close events (SIGINT, SIGTERM, SIGHUP) for PlinthSystem and the console loop.
// A signal handler only writes to a pipe; a watcher thread runs the close callback
// once. The close is "handled" when the callback has returned, or when a console loop
// ended first; from then on the signals take their default action again.
#pragma once

#include "Plinth/PlinthSystem.h"

namespace Public {
namespace Plinth {

class CloseEvents {
public:
	static bool install(const PlinthSystem::CloseEventCallback& onClose, void* param);
	static void uninstall();
	// Installs without a callback unless already installed.
	static bool ensureInstalled();

	// A console loop counts as a handler while it runs, so a close then ends the loop
	// rather than the process.
	static void addWaiter();
	static void removeWaiter();
	// A descriptor that becomes readable once the close is handled.
	static int handledDescriptor();
	static void waitHandled();
	// The console loop ended by itself: the close counts as handled (waits for a
	// callback already running), so no callback runs later beside the code after the loop.
	static void endByConsole();
};

}  // namespace Plinth
}  // namespace Public
