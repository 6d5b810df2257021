#include "Muralon/VirtualScreenProcess.h"

#include <mutex>
#include <set>

#include <QSharedMemory>

#include "Base/Log.h"
#include "Base/SystemTime.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/RoleEntry.h"
#include "VirtualScreenProcess_p.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;
using Public::Plinth::Process;
using Public::Plinth::Time;

namespace {

// The running processes, listed at most once a second for every screen of the host.
struct ProcessIdCache {
	std::mutex mutex;
	std::set<uint32_t> ids;
	uint64_t refreshedMs = 0;
};

ProcessIdCache& processIdCache() {
	static ProcessIdCache cache;
	return cache;
}

const uint64_t processListMaxAgeMs = 1000;

}  // namespace

struct VirtualScreenProcess::PrivateData {
	mutable std::mutex mutex;
	Protocol::ZLProtoMuralonCreateInfo createInfo;
	std::shared_ptr<Process> process;
	// The job: the process group that the child leads; 0 when it runs without one.
	int jobGroup = 0;
	uint32_t processId = 0;
	uint64_t startedMs = 0;
	std::shared_ptr<QSharedMemory> sharedMemory;
};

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
		if (data_->sharedMemory) return ErrorInfo();
		std::shared_ptr<QSharedMemory> memory = std::make_shared<QSharedMemory>();
		ErrorInfo created = createScreenSegment(*memory, screenId(), data_->createInfo);
		if (created) {
			Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "Zelmora::Muralon::VirtualScreenProcess::start",
									 __LINE__, "screen segment of %s: %s", screenId(), created.errorMessage());
			return ErrorInfo(Public::Plinth::Error_Code_Fail);
		}
		data_->sharedMemory = memory;
	}
	return startProcess(recover, matrixId);
}

ErrorInfo VirtualScreenProcess::startProcess(bool recover, const std::string& matrixId) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->process) return ErrorInfo();
	std::vector<std::string> arguments = displayArguments(screenId(), recover, matrixId);
	std::string text;
	for (const std::string& argument : arguments) text += argument + " ";
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_TRACE, __FILE__,
							 "Zelmora::Muralon::VirtualScreenProcess::startProcess", __LINE__, "startProcess %s", text);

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
	data_->jobGroup = static_cast<int>(processId);
	data_->startedMs = Time::getCurrentMilliSecond();
	return ErrorInfo();
}

void VirtualScreenProcess::checkProcess() {
	uint32_t processId = 0;
	uint64_t startedMs = 0;
	std::shared_ptr<Process> process;
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		processId = data_->processId;
		startedMs = data_->startedMs;
		process = data_->process;
	}
	if (processId == 0) return;

	bool listed = false;
	uint64_t listedMs = 0;
	{
		ProcessIdCache& cache = processIdCache();
		std::lock_guard<std::mutex> lock(cache.mutex);
		uint64_t now = Time::getCurrentMilliSecond();
		if (cache.refreshedMs == 0 || now - cache.refreshedMs > processListMaxAgeMs) {
			std::vector<int> ids = Process::getProcessIdsByName(std::string());
			cache.ids.clear();
			for (int id : ids) cache.ids.insert(static_cast<uint32_t>(id));
			cache.refreshedMs = now;
		}
		listed = cache.ids.count(processId) != 0;
		listedMs = cache.refreshedMs;
	}
	if (listed) return;
	// A list taken before this child started says nothing about it: its own handle does.
	if (listedMs <= startedMs && process && process->isRunning()) return;

	stopProcess();
	startProcess(true, std::string());
}

ErrorInfo VirtualScreenProcess::stopProcess() {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->jobGroup != 0) {
		detail::killJob(data_->jobGroup);
		data_->jobGroup = 0;
	}
	if (data_->process) {
		if (data_->process->isRunning()) Process::killByPid(data_->process->pid());
		data_->process.reset();
	}
	return ErrorInfo();
}

bool createProcessInConsoleSession(const std::string& executable, const std::vector<std::string>& arguments,
								   bool endWithCaller, std::shared_ptr<Process>& process, uint32_t& processId) {
	if (!detail::ownSession()) return false;
	std::shared_ptr<Process> started = detail::launch(executable, arguments, std::vector<std::string>(), endWithCaller);
	if (!started) return false;
	process = started;
	processId = static_cast<uint32_t>(started->pid());
	return true;
}

bool createProcessAsActiveUser(const std::string& executable, const std::vector<std::string>& arguments,
							   bool endWithCaller, std::shared_ptr<Process>& process, uint32_t& processId) {
	std::vector<std::string> environment;
	if (!detail::activeUserSession(environment)) return false;
	std::shared_ptr<Process> started = detail::launch(executable, arguments, environment, endWithCaller);
	if (!started) return false;
	process = started;
	processId = static_cast<uint32_t>(started->pid());
	return true;
}

bool createProcessInSession(const std::string& executable, const std::vector<std::string>& arguments, bool endWithCaller,
							std::shared_ptr<Process>& process, uint32_t& processId) {
	if (createProcessInConsoleSession(executable, arguments, endWithCaller, process, processId)) return true;
	if (createProcessAsActiveUser(executable, arguments, endWithCaller, process, processId)) return true;
	std::shared_ptr<Process> started = detail::launch(executable, arguments, std::vector<std::string>(), endWithCaller);
	if (!started) return false;
	process = started;
	processId = static_cast<uint32_t>(started->pid());
	return true;
}

}  // namespace Muralon
}  // namespace Zelmora
