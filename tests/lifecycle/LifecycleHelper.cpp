// Helper process for the lifecycle tests: takes a mode and reports by exit code.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Base/Log.h"
#include "Plinth/ConsoleCommand.h"
#include "Plinth/CoreDump.h"
#include "Plinth/File.h"
#include "Plinth/SharedBuffer.h"
#include "Plinth/Mutex.h"
#include "Plinth/PlinthSystem.h"

using namespace Public::Plinth;

namespace {

// An allocator with a lock of its own, like any real one: the "crash inside the
// allocator" modes fault while holding it, so an allocation in the crash path
// waits for ever.
pthread_mutex_t allocatorLock = PTHREAD_MUTEX_INITIALIZER;
// Armed by runCrash() just before an allocation; allocate() clears it as it reads it, so one
// request sets off one fault.
std::atomic<bool> faultInNextAllocation{false};

void faultOnUnmappedPage();

// The fault comes after the lock is taken and before it is released, which leaves the lock held
// for good. A size of 0 becomes 1 because malloc(0) may return null, which would be mistaken for a
// lack of memory.
void* allocate(std::size_t size) {
	pthread_mutex_lock(&allocatorLock);
	if (faultInNextAllocation.exchange(false)) faultOnUnmappedPage();
	void* block = std::malloc(size == 0 ? 1 : size);
	pthread_mutex_unlock(&allocatorLock);
	if (block == nullptr) throw std::bad_alloc();
	return block;
}

// Deleting null is legal and returns before the lock, so it cannot block.
void release(void* block) {
	if (block == nullptr) return;
	pthread_mutex_lock(&allocatorLock);
	std::free(block);
	pthread_mutex_unlock(&allocatorLock);
}

}  // namespace

// These replace the global operators for the whole program, so the library's own use of new and
// delete goes through the same lock. The sized forms are replaced as well, so that each block from
// malloc goes back to free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

const int exitUsage = 64;

// Uses plain system calls and allocates nothing itself, so the crash callback can use it too. A
// failed open is silent: the file is simply missing for whoever waits for it.
void writeFile(const std::string& path, const std::string& text) {
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0) return;
	ssize_t ignored = ::write(fd, text.data(), text.size());
	(void)ignored;
	::close(fd);
}

[[noreturn]] void waitToBeKilled() {
	// pause() returns after a handled signal, so it is called again.
	for (;;) ::pause();
}

// Close callback state; the exit code after the loop tells what happened.
std::atomic<int> closeCount{0};
// Stays at -1 until the callback has run.
std::atomic<int> lastEvent{-1};
std::atomic<bool> callbackFinished{false};
bool raiseAgainInCallback = false;

void onClose(void* param, PlinthSystem::CloseEvent event) {
	// The address of closeCount is what runClose() registered, so anything else means that the
	// parameter was not passed through. The exit code 5 is used for nothing else here.
	if (param != &closeCount) std::_Exit(5);
	++closeCount;
	lastEvent = event;
	if (raiseAgainInCallback) {
		// Delivered to this thread before raise returns: the close must not run twice.
		::raise(SIGINT);
		::raise(SIGTERM);
	}
	// Long enough that code after the loop would see the flag unset if it raced the callback.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	// Set as the last step, so closeResult() can tell a finished callback from one still sleeping.
	callbackFinished = true;
}

// 10 + event: callback ran once and finished before the loop returned; 20: no callback ran.
int closeResult() {
	if (closeCount == 0) return 20;
	if (closeCount != 1) return 3;
	if (!callbackFinished) return 4;
	return 10 + lastEvent;
}

// Registers the callback, reports ready, then runs the console loop. The exit code comes from the
// state the callback left.
int runClose(const std::string& variant, const std::string& ready) {
	raiseAgainInCallback = variant == "repeat";
	if (variant == "no-callback-console" || variant == "no-callback") {
		PlinthSystem::init(PlinthSystem::CloseEventCallback(), nullptr);
	} else {
		PlinthSystem::init(PlinthSystem::CloseEventCallback(&onClose), &closeCount);
	}
	// Written only after init(), so a test that waits for this file sends its signal when the
	// close handling is already set up.
	writeFile(ready, "ready");
	// This variant never enters the console loop, so only the signal can end it.
	if (variant == "no-callback") waitToBeKilled();
	if (variant == "object") {
		ConsoleCommand console;
		console.run("helper");
	} else {
		ConsoleCommand::runCmd("helper");
	}
	return closeResult();
}

// Volatile keeps the compiler from working out the recursion's result or its end in advance and
// removing the calls.
volatile int recursionSink = 0;
volatile bool keepRecursing = true;

// The frame is read after the inner call returns, so the call cannot be turned into a jump that
// reuses the stack. With at least 256 bytes each, a stack of 8 MiB is used up after 32768 calls at
// most.
int recurseForever(int depth) {
	volatile char frame[256];
	frame[0] = static_cast<char>(depth);
	if (keepRecursing) recursionSink = recurseForever(depth + 1) + frame[0];
	return recursionSink;
}

// The page is mapped but allows no access, so the write raises SIGSEGV.
void faultOnUnmappedPage() {
	void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	*static_cast<volatile int*>(page) = 1;
}

int runCrash(const std::string& kind, const std::string& folder) {
	// Static, so the callbacks can reach the path and the flag file without capturing them, and
	// both are built before the crash instead of inside its handling.
	static std::string flag = folder + "/callback.flag";
	static CoreDump::FlagFile flagFile(flag);
	if (kind == "callback-blocks") {
		CoreDump::registerDumpCallback(CoreDump::DumpCallback([] { waitToBeKilled(); }));
	} else if (kind == "allocator-flagfile") {
		// The flag file object is prepared in advance, so this callback can finish while the
		// allocator's lock is held.
		CoreDump::registerDumpCallback(CoreDump::DumpCallback([] { flagFile.create(); }));
	} else if (kind == "allocator-save") {
		CoreDump::registerDumpCallback(CoreDump::DumpCallback([] { File::save(flag, SharedBuffer()); }));
	} else {
		CoreDump::registerDumpCallback(CoreDump::DumpCallback([] { writeFile(flag, "dumped"); }));
	}
	// Exit code 2 means that crash handling could not be set up, which keeps it apart from a crash
	// that did not happen.
	if (!CoreDump::audoCoreDump(folder, "Unit_")) return 2;
	if (kind == "callback-blocks") faultOnUnmappedPage();
	if (kind == "allocator-flagfile" || kind == "allocator-save") {
		// Armed directly before the new below, so that no earlier allocation takes the fault.
		faultInNextAllocation = true;
		// The volatile pointer keeps the compiler from dropping the new and delete pair, which it
		// may otherwise do.
		int* volatile block = new int(1);
		delete block;
	}
	if (kind == "segv") faultOnUnmappedPage();
	if (kind == "abort") std::abort();
	if (kind == "fpe") ::raise(SIGFPE);
	if (kind == "stack") recurseForever(0);
	if (kind == "thread") {
		std::thread crashing(&faultOnUnmappedPage);
		// Not expected to return: the fault on the other thread ends the whole process.
		crashing.join();
	}
	// Reached only when nothing crashed or the kind is unknown.
	return 3;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc < 2) return exitUsage;
	std::string mode = argv[1];
	std::string arg1 = argc > 2 ? argv[2] : "";
	std::string arg2 = argc > 3 ? argv[3] : "";

	if (mode == "sleep") waitToBeKilled();
	if (mode == "mutex-try") {
		NamedMutex mutex(arg1);
		// Exit code 0 means that the mutex was free, 1 that it was not obtained.
		return mutex.tryEnter() ? 0 : 1;
	}
	if (mode == "mutex-hold" || mode == "mutex-hold-spawn") {
		// Static and followed by an endless wait, so the mutex stays held until the process is
		// killed.
		static NamedMutex mutex(arg1);
		if (!mutex.tryEnter()) return 2;
		std::string report = "held";
		if (mode == "mutex-hold-spawn") {
			// Starts a second process while the mutex is held. It becomes this program in "sleep"
			// mode, and its process id goes into the report so that the reader of the file can
			// find it.
			pid_t child = ::fork();
			if (child == 0) {
				::execl(argv[0], argv[0], "sleep", static_cast<char*>(nullptr));
				::_exit(127);
			}
			report = std::to_string(child);
		}
		// Written after the mutex is taken, so the file's existence means that it is held.
		writeFile(arg2, report);
		waitToBeKilled();
	}
	if (mode == "close") return runClose(arg1, arg2);
	if (mode == "log-stderr") {
		// No log file has been started in this mode, and the process returns right after the line.
		logPrint(LOG_Level_ERROR, "Src\\helper", "main", 7, "written at exit %s", "by the helper");
		return 0;
	}
	if (mode == "log-flood") {
		// arg1: log folder, arg2: file created once all lines are handed over.
		PlinthSystem::startSaveLog("flood", arg1, 6, "log");
		for (int i = 0; i < 30000; ++i) logPrint(LOG_Level_INFO, "Src\\helper", "flood", i, "line %d", i);
		// Written before uninit(), so a test can tell the moment all 30000 lines were handed over
		// from the end of the process.
		writeFile(arg2, "posted");
		PlinthSystem::uninit();
		return 0;
	}
	if (mode == "crash") return runCrash(arg1, arg2);
	return exitUsage;
}
