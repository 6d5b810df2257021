// Processes: the own process, other processes by id or executable name, and child
// processes started by createProcess. Every operation is callable from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Public {
namespace Plinth {

// A child started by createProcess. The library reaps it when it ends, whether or
// not this object still exists, so it never lingers as a zombie. Releasing the
// object neither ends the child nor invalidates handles taken from it.
class Process {
public:
	// Settings for the child's start, copied when the child starts.
	struct Options {
		// The child gets SIGKILL when the creating thread ends (the kernel ties this
		// to the thread, not the process): start such children from a thread that
		// lives as long as they should.
		bool killWithParent = false;
		// The child leads a process group of its own (group id = its pid).
		bool newProcessGroup = false;
		// "NAME=value" entries added to the inherited environment, replacing a
		// variable of the same name.
		std::vector<std::string> environment;
		// Folder the child starts in; empty: the caller's current folder.
		std::string workingDirectory;
	};

	Process() {}
	Process(const Process&) = delete;
	Process& operator=(const Process&) = delete;
	virtual ~Process() {}

	// True until the child has ended.
	virtual bool isRunning() const = 0;
	virtual int pid() const = 0;
	// Ends the child with SIGKILL through its process descriptor, so never another
	// process that took over its id. False when it had ended already.
	virtual bool kill() = 0;
	// Ends the process group the child leads (Options::newProcessGroup) with SIGKILL,
	// the child included. Sent only while the child is not yet reaped, since until then
	// no other process can own its id as a group id; false afterwards.
	virtual bool killGroup() = 0;
	// A new process descriptor (pidfd) of the child that the caller owns and closes;
	// it stays valid after this object is released. -1 on failure.
	virtual int duplicateHandle() const = 0;
	// Waits up to timeoutMs for the child to end; true when it has. exitCode, when
	// given, receives its exit status, 128 + the signal number when a signal ended
	// it, or -1 when the status was lost (another party reaped the child).
	virtual bool waitExit(uint32_t timeoutMs, int* exitCode = nullptr) = 0;

	// True when the service layer started this process (ZL_SERVICE_NAME is set).
	static bool isService();
	static int getProcessId();
	// Ids, ascending, of the running processes (zombies excluded) whose executable
	// file name equals name; the empty name gives all running processes. Processes
	// whose executable link cannot be read are matched by the name they were
	// started with.
	static std::vector<int> getProcessIdsByName(const std::string& name);
	// True while a process with that id exists and has not ended (zombies: false).
	static bool existByPid(int pid);
	// Ends the process with SIGKILL, which it cannot catch. Ids below 1 are refused.
	// True when the signal was sent. For a child of createProcess use its kill(): a
	// bare id may belong to another process by now.
	static bool killByPid(int pid);

	// Starts program (also its argv[0]); empty on failure, the reason logged. detachInput:
	// standard input becomes /dev/null; searchPath: a name without '/' is looked up in
	// PATH. The child keeps only descriptors 0-2, with default signals; options may be null.
	static std::shared_ptr<Process> createProcess(const std::string& program, const std::vector<std::string>& arguments,
												  bool detachInput, bool searchPath, const Options* options = nullptr);
	// Lets a braced list of arguments choose the list form.
	static std::shared_ptr<Process> createProcess(const std::string& program, std::initializer_list<std::string> arguments,
												  bool detachInput, bool searchPath, const Options* options = nullptr) {
		return createProcess(program, std::vector<std::string>(arguments), detachInput, searchPath, options);
	}
	// The same with the arguments in one text, split at blanks; "double quotes"
	// keep blanks inside one argument and \" is a quote. No shell is involved.
	static std::shared_ptr<Process> createProcess(const std::string& program, const std::string& arguments,
												  bool detachInput, bool searchPath, const Options* options = nullptr);
};

}  // namespace Plinth
}  // namespace Public
