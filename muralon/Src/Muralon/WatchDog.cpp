#include "Muralon/WatchDog.h"

#include <mutex>

#include <QSharedMemory>

#include "Muralon/ClientMappings.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/VirtualScreenProcess.h"
#include "Plinth/Process.h"
#include "Plinth/Timer.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;

struct WatchDog::PrivateData {
	// The probe (timer thread) and getHostPid (control handler thread) share it.
	std::mutex memoryMutex;
	std::shared_ptr<QSharedMemory> hostMemory;
	std::string name;
	std::shared_ptr<Public::Plinth::Timer> poolTimer;

	// Each look goes through the key again: that is where a mapping whose holders all
	// died (a host killed outright) is recognised as absent.
	bool attachHostMemory() {
		if (!hostMemory) return false;
		if (hostMemory->isAttached()) hostMemory->detach();
		setMappingKey(*hostMemory, hostMappingName(name));
		return hostMemory->attach(QSharedMemory::ReadOnly);
	}
};

WatchDog::WatchDog(const std::string& name) : data_(new PrivateData) { data_->name = name; }

WatchDog::~WatchDog() {
	// The timer goes first: it waits for a probe in progress, which uses the members.
	data_->poolTimer.reset();
	std::lock_guard<std::mutex> lock(data_->memoryMutex);
	data_->hostMemory.reset();
}

ErrorInfo WatchDog::start() {
	{
		std::lock_guard<std::mutex> lock(data_->memoryMutex);
		data_->hostMemory = std::make_shared<QSharedMemory>();
		setMappingKey(*data_->hostMemory, hostMappingName(data_->name));
	}
	data_->poolTimer = std::make_shared<Public::Plinth::Timer>("SystemPoolTimer");
	data_->poolTimer->start(Public::Plinth::Timer::Proc(&WatchDog::onPoolTimerProc, this), 0, 3000, 0);
	return ErrorInfo();
}

void WatchDog::onPoolTimerProc(unsigned long) {
	bool present = false;
	{
		std::lock_guard<std::mutex> lock(data_->memoryMutex);
		present = data_->attachHostMemory();
		if (present) data_->hostMemory->detach();
	}
	if (!present) startHost();
}

void WatchDog::startHost() {
	std::shared_ptr<Public::Plinth::Process> process;
	uint32_t processId = 0;
	createProcessInSession(executablePath(), std::vector<std::string>{"/host"}, false, process, processId);
}

int WatchDog::getHostPid() {
	std::lock_guard<std::mutex> lock(data_->memoryMutex);
	if (!data_->attachHostMemory()) return 0;
	return static_cast<int>(readWord(data_->hostMemory->constData(), hostProcessIdOffset));
}

}  // namespace Muralon
}  // namespace Zelmora
