// Crash reports: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT a report with a
// backtrace is written to directory/PREFIXYYYYMMDD_HHMMSS_PID.crash, the dump callback
// runs on the crashing thread, and the process dies by the signal. Report and callback
// get crashReportSeconds together: a handler that cannot finish (a lock the crashed
// code held) ends the process by SIGALRM instead of hanging it.
#pragma once

#include <string>

#include "Base/Function.h"

namespace Public {
namespace Plinth {

class CoreDump {
public:
	typedef Function<void (*)()> DumpCallback;

	static const unsigned crashReportSeconds = 5;

	// An empty file that a dump callback can create: the path is copied now, and
	// create() only opens and closes it, which is safe on the crash path (no allocation,
	// no lock). A path that does not fit leaves the object empty.
	class FlagFile {
	public:
		FlagFile() {}
		explicit FlagFile(const std::string& path);
		// True when the file exists now (created or truncated); never follows a link.
		bool create() const;

	private:
		char path_[4096] = {};
	};

	// Creates directory (with parents) and installs the handlers, with an alternate
	// signal stack for the calling thread. False when the directory cannot be created.
	static bool audoCoreDump(const std::string& directory, const std::string& namePrefix);
	// Called in the crashing process after the report is written, inside the signal
	// handler: only async-signal-safe work (FlagFile::create, no allocation, no lock).
	static void registerDumpCallback(const DumpCallback& callback);
};

}  // namespace Plinth
}  // namespace Public
