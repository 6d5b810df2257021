// Crash reports: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT a report with a
// backtrace is written to directory/PREFIXYYYYMMDD_HHMMSS_PID.crash, the dump callback
// runs on the crashing thread, and the process dies by the signal.
#pragma once

#include <string>

#include "Base/Function.h"

namespace Public {
namespace Plinth {

class CoreDump {
public:
	typedef Function<void (*)()> DumpCallback;

	// Creates directory (with parents) and installs the handlers, with an alternate
	// signal stack for the calling thread. False when the directory cannot be created.
	static bool audoCoreDump(const std::string& directory, const std::string& namePrefix);
	// Called in the crashing process after the report is written; keep it to simple work.
	static void registerDumpCallback(const DumpCallback& callback);
};

}  // namespace Plinth
}  // namespace Public
