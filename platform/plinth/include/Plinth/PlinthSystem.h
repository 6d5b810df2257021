// Process-wide services of the core library: the close event and the saved log.
#pragma once

#include <string>

#include "Base/Function.h"

namespace Public {
namespace Plinth {

class PlinthSystem {
public:
	// What told the process to close: SIGINT is CTRLC, SIGHUP is CLOSE, SIGTERM is SHUTDOWN.
	enum CloseEvent {
		CloseEvent_CTRLC = 0,
		CloseEvent_CTRLBREAK = 1,
		CloseEvent_CLOSE = 2,
		CloseEvent_LOGOFF = 3,
		CloseEvent_SHUTDOWN = 4,
	};
	typedef Function<void (*)(void*, CloseEvent)> CloseEventCallback;

	// Catches SIGINT, SIGTERM and SIGHUP. At the first of them onClose runs once with
	// param on a library thread; later ones get the default action. With an empty
	// onClose and no console loop running, the process ends as if nothing caught it.
	static bool init(const CloseEventCallback& onClose, void* param);
	// Restores the signals' default actions, flushes and stops the log writer. Safe twice.
	static void uninit();

	// From now on also saves the log lines of levels up to level in
	// directory/name_YYYYMMDD.prefix (one file a day; the directory is created with
	// parents; empty directory: "log" in the current directory). False when the
	// directory cannot be created.
	static bool startSaveLog(const std::string& name, const std::string& directory, int level = 6,
							 const std::string& prefix = "log");
	// The folder of the saved log; empty before startSaveLog and after uninit.
	static std::string getlogPath();
};

}  // namespace Plinth
}  // namespace Public
