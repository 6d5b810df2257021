/*
 * Keeps a display child alive for a virtual screen and holds the general launch functions that put
 * a process into the user's session. start creates the shared segment and then launches the child;
 * checkProcess, called repeatedly, replaces a child that has died. Both launch through
 * startProcess, which goes to createProcessInSession and its fallbacks. One mutex guards the
 * child, its id and the segment, and the methods take it in turn rather than nested.
 */
#include "Muralon/VirtualScreenProcess.h"

#include <mutex>

#include <QSharedMemory>

#include "Base/Log.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/RoleEntry.h"
#include "VirtualScreenProcess_p.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;
using Public::Plinth::Process;

// The child is watched and ended through the process it is held by (its process
// descriptor), never by its id: the id of a display that has died may belong to any
// other process by the next check.
struct VirtualScreenProcess::PrivateData {
	// Not recursive: a method must release it before calling startProcess, stopProcess or
	// processId, which lock it themselves.
	mutable std::mutex mutex;
	// Written only in the constructor, so screenId reads it without the lock, even from methods
	// that hold it.
	Protocol::ZLProtoMuralonCreateInfo createInfo;
	// The running child, which leads a process group of its own (its job); null when none.
	std::shared_ptr<Process> process;
	// Stays set after a stop. A nonzero id with a null process is the state after a stop or a
	// failed relaunch, and it makes checkProcess launch again; 0 makes it do nothing.
	uint32_t processId = 0;
	std::shared_ptr<QSharedMemory> sharedMemory;
};

// recover wins over the matrix id: screen "7" with recover and matrix "3" gives /ui 7 recover;
// without recover, /ui 7 martrixid 3; with neither, /ui 7.
std::vector<std::string> displayArguments(const std::string& screenId, bool recover, const std::string& matrixId) {
	std::vector<std::string> arguments = {"/ui", screenId};
	if (recover) {
		arguments.push_back("recover");
	} else if (!matrixId.empty()) {
		arguments.push_back("martrixid");
		arguments.push_back(matrixId);
	}
	return arguments;
}

VirtualScreenProcess::VirtualScreenProcess(const Protocol::ZLProtoMuralonCreateInfo& createInfo)
	: data_(new PrivateData) {
	data_->createInfo = createInfo;
}

VirtualScreenProcess::~VirtualScreenProcess() {
	// Must come before the lock below, since stopProcess takes the same mutex. The child is thus
	// ended before its segment is released.
	stopProcess();
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->sharedMemory.reset();
}

std::string VirtualScreenProcess::screenId() const { return data_->createInfo.virtualScreen.config.id; }

uint32_t VirtualScreenProcess::processId() const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->processId;
}

ErrorInfo VirtualScreenProcess::start(bool recover, const std::string& matrixId) {
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		// A held segment marks an earlier start: this call reports success and launches nothing.
		if (data_->sharedMemory) return ErrorInfo();
		std::shared_ptr<QSharedMemory> memory = std::make_shared<QSharedMemory>();
		ErrorInfo created = createScreenSegment(*memory, screenId(), data_->createInfo);
		if (created) {
			Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "Zelmora::Muralon::VirtualScreenProcess::start",
									 __LINE__, "screen segment of %s: %s", screenId(), created.errorMessage());
			return ErrorInfo(Public::Plinth::Error_Code_Fail);
		}
		// Stored only once it is filled, so a failed creation can be tried again. It is then held
		// across child restarts until the destructor.
		data_->sharedMemory = memory;
	}
	return startProcess(recover, matrixId);
}

ErrorInfo VirtualScreenProcess::startProcess(bool recover, const std::string& matrixId) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	// A held process counts even if it has already exited, which is why checkProcess calls
	// stopProcess before it launches again.
	if (data_->process) return ErrorInfo();
	std::vector<std::string> arguments = displayArguments(screenId(), recover, matrixId);
	std::string text;
	for (const std::string& argument : arguments) text += argument + " ";
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_TRACE, __FILE__,
							 "Zelmora::Muralon::VirtualScreenProcess::startProcess", __LINE__, "startProcess %s", text);

	// Locals take the outputs, so a failed launch leaves the stored id as it was. The mutex is
	// held during the launch, so a stopProcess from another thread waits and then finds the new
	// child.
	std::shared_ptr<Process> process;
	uint32_t processId = 0;
	if (!createProcessInSession(executablePath(), arguments, true, process, processId)) {
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__,
								 "Zelmora::Muralon::VirtualScreenProcess::startProcess", __LINE__,
								 "the display process of %s did not start", screenId());
		return ErrorInfo(Public::Plinth::Error_Code_Fail);
	}
	data_->process = process;
	data_->processId = processId;
	return ErrorInfo();
}

// A launch that failed leaves no child: it is tried again at every check.
void VirtualScreenProcess::checkProcess() {
	std::shared_ptr<Process> process;
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		if (data_->processId == 0) return;
		// The copy keeps the process object alive while isRunning is asked without the lock.
		process = data_->process;
	}
	if (process && process->isRunning()) return;

	// Clears the dead child, without which startProcess would return at once, and kills what is
	// left of its group.
	stopProcess();
	startProcess(true, std::string());
}

ErrorInfo VirtualScreenProcess::stopProcess() {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->process) {
		// The job first: whatever the child started goes with it.
		data_->process->killGroup();
		data_->process->kill();
		data_->process.reset();
	}
	return ErrorInfo();
}

namespace {

// Writes the outputs only on success, so a failed way leaves them untouched for the next one.
bool launchInto(const detail::SessionLaunch& session, const std::string& executable, const std::vector<std::string>& arguments,
				bool endWithCaller, std::shared_ptr<Process>& process, uint32_t& processId) {
	std::shared_ptr<Process> started = detail::launch(executable, arguments, session, endWithCaller);
	if (!started) return false;
	process = started;
	processId = static_cast<uint32_t>(started->pid());
	return true;
}

}  // namespace

bool createProcessInConsoleSession(const std::string& executable, const std::vector<std::string>& arguments,
								   bool endWithCaller, std::shared_ptr<Process>& process, uint32_t& processId) {
	detail::SessionLaunch session;
	if (!detail::consoleSession(session)) return false;
	return launchInto(session, executable, arguments, endWithCaller, process, processId);
}

bool createProcessAsActiveUser(const std::string& executable, const std::vector<std::string>& arguments,
							   bool endWithCaller, std::shared_ptr<Process>& process, uint32_t& processId) {
	detail::SessionLaunch session;
	if (!detail::activeUserSession(session)) return false;
	return launchInto(session, executable, arguments, endWithCaller, process, processId);
}

// A way fails both when it finds no session and when the launch into it fails, and either moves on
// to the next. The last resort passes an empty SessionLaunch: no session environment, no change of
// account and no session whose end would kill the child.
bool createProcessInSession(const std::string& executable, const std::vector<std::string>& arguments, bool endWithCaller,
							std::shared_ptr<Process>& process, uint32_t& processId) {
	if (createProcessInConsoleSession(executable, arguments, endWithCaller, process, processId)) return true;
	if (createProcessAsActiveUser(executable, arguments, endWithCaller, process, processId)) return true;
	if (!detail::sessionlessLaunchAllowed()) return false;
	return launchInto(detail::SessionLaunch(), executable, arguments, endWithCaller, process, processId);
}

}  // namespace Muralon
}  // namespace Zelmora
