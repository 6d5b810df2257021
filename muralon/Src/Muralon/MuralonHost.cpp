/*
 * Runs the host process: it publishes the host mapping and keeps one connecter for each system the
 * message client lists. After start() the work happens in onPoolTimerProc, which revives the
 * client service, matches the connecters to the system list, sends them a fresh host record and
 * lets them check their screens and version. The connecter map is shared with other callers under
 * mapMutex, mostly through copies. stop() has to end the timer before it takes apart what a round
 * uses.
 */
#include "Muralon/MuralonHost.h"

#include <map>
#include <mutex>

#include <QSharedMemory>
#include <QVariant>

#include "Base/AppVersion.h"
#include "Base/Log.h"
#include "DexCommon/ClientConfig.h"
#include "KvoSDK/kvoSDK.h"
#include "Muralon/ClientBasics.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/MonitorEnumeration.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/ServiceController.h"
#include "Muralon/SystemConnecter.h"
#include "Plinth/CoreDump.h"
#include "Plinth/Host.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/Process.h"
#include "Plinth/Thread.h"
#include "Plinth/Timer.h"
#include "Protocol/MuralonStructures.h"
#include "ZLMQ/ZLMQClient.h"
#include "os/Sessions.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;
using Public::Plinth::Host;

namespace {

const char* const buildDate = "2022-01-19 22:33:05";
const int hostType = 1;

}  // namespace

// mapMutex guards only connecters. hostInfo has no lock: refreshSystems reads it and
// updateHostInfo writes it, both within a timer round.
struct MuralonHost::PrivateData {
	std::shared_ptr<Kvo::kvoSDK> sdk;
	std::shared_ptr<Public::Plinth::Timer> poolTimer;
	std::string hostName;
	mutable std::mutex mapMutex;
	std::map<std::string, std::shared_ptr<SystemConnecter>> connecters;
	Protocol::ZLProtoMuralonHost hostInfo;
	std::shared_ptr<QSharedMemory> mapping;
	std::shared_ptr<ServiceController> serviceController;
	std::shared_ptr<Public::Plinth::AppVersion> appVersion;

	// The copied shared pointers keep the connecters alive while the caller works on them without
	// the lock, even if one is erased from the map meanwhile.
	std::map<std::string, std::shared_ptr<SystemConnecter>> copyConnecters() const {
		std::lock_guard<std::mutex> lock(mapMutex);
		return connecters;
	}
};

MuralonHost::MuralonHost(const std::shared_ptr<ServiceController>& serviceController) : data_(new PrivateData) {
	data_->serviceController = serviceController;
}

MuralonHost::~MuralonHost() { stop(); }

std::string MuralonHost::hostName() const { return data_->hostName; }

std::vector<std::string> MuralonHost::systemIds() const {
	std::vector<std::string> ids;
	for (const auto& connecter : data_->copyConnecters()) ids.push_back(connecter.first);
	return ids;
}

ErrorInfo MuralonHost::start() {
	// An ErrorInfo that tests true is an error. The mapping comes first, so a failure returns
	// before the SDK and the timer exist.
	if (ErrorInfo mapped = createHostMapping()) return mapped;
	data_->hostName = Host::getMachineID() + "_muralon";
	data_->appVersion =
		std::make_shared<Public::Plinth::AppVersion>(std::string(), 1, 5, 0, 0, std::string(), std::string());
	Kvo::KvoSDKConfigure configure;
	configure.directory = ClientConfig::getClientOutputPath().toStdString() + "/sdk";
	configure.version = *data_->appVersion;
	data_->sdk = std::make_shared<Kvo::kvoSDK>(configure, MQ::KvoProtoZLMQRoleType_HostSDK, data_->hostName);
	data_->poolTimer = std::make_shared<Public::Plinth::Timer>("SystemPoolTimer");
	// Started last, because a round uses the host name and the SDK set above.
	data_->poolTimer->start(Public::Plinth::Timer::Proc(&MuralonHost::onPoolTimerProc, this), 0, 1000, 0);
	return ErrorInfo();
}

// Can be called repeatedly, and the destructor does so: each part is skipped or already empty the
// second time. The connecters go before the SDK they were started with.
ErrorInfo MuralonHost::stop() {
	if (data_->poolTimer) {
		// Waits for a running round, which could otherwise add connecters after the map was
		// emptied.
		data_->poolTimer->stopAndWait();
		data_->poolTimer.reset();
	}
	std::map<std::string, std::shared_ptr<SystemConnecter>> ending;
	{
		std::lock_guard<std::mutex> lock(data_->mapMutex);
		// Swapped out under the lock and destroyed outside it, so that ending the connecters does
		// not block other users of the map.
		ending.swap(data_->connecters);
	}
	ending.clear();
	data_->sdk.reset();
	if (data_->mapping) {
		data_->mapping->detach();
		data_->mapping.reset();
	}
	return ErrorInfo();
}

ErrorInfo MuralonHost::createHostMapping() {
	std::string serviceName = data_->serviceController ? data_->serviceController->name() : clientServiceName();
	uint32_t language = clientSettings()->value(languageSettingKey, 0).toUInt();
	std::shared_ptr<QSharedMemory> mapping = std::make_shared<QSharedMemory>();
	// The qualifier selects the namespace function; the bare name would find this method itself.
	ErrorInfo created = Muralon::createHostMapping(*mapping, serviceName, language,
												   static_cast<uint32_t>(Public::Plinth::Process::getProcessId()));
	// The caller gets the general failure code with the original message, and the mapping is kept
	// only on success.
	if (created) return ErrorInfo(Public::Plinth::Error_Code_Fail, created.errorMessage());
	data_->mapping = mapping;
	return ErrorInfo();
}

void MuralonHost::onPoolTimerProc(unsigned long) {
	// A stopped client service is started again.
	if (data_->serviceController) data_->serviceController->runService();
	// Systems are refreshed before the host record, so a new connecter starts with the previous
	// round's record (an empty one in the first round) and gets the current one moments later from
	// updateHostInfo.
	refreshSystems();
	updateHostInfo();
	for (auto& connecter : data_->copyConnecters()) {
		connecter.second->checkScreens();
		connecter.second->checkVersion();
	}
}

void MuralonHost::refreshSystems() {
	std::shared_ptr<MQ::ZLSystem> system = data_->sdk ? data_->sdk->getMQClient()->system() : nullptr;
	// Without a system object there is no list to compare with, so the existing connecters stay as
	// they are.
	if (!system) return;
	MQ::ZLSystem::SystemList systems;
	system->getAllSystemList(systems);

	std::lock_guard<std::mutex> lock(data_->mapMutex);
	for (const auto& listed : systems) {
		if (listed.first.empty() || data_->connecters.count(listed.first) != 0) continue;
		std::shared_ptr<SystemConnecter> connecter =
			std::make_shared<SystemConnecter>(data_->serviceController, data_->hostName, listed.first);
		connecter->start(data_->hostInfo, data_->sdk);
		data_->connecters[listed.first] = connecter;
	}
	for (auto entry = data_->connecters.begin(); entry != data_->connecters.end();) {
		// A system that left the list goes once its connecter is no longer connected.
		if (systems.count(entry->first) == 0 && entry->second->status()) {
			entry->second->stop();
			entry = data_->connecters.erase(entry);
		} else {
			++entry;
		}
	}
}

// Builds the record completely in a local, hands it to the connecters and stores it last for those
// created in the next round. The version must match the one start() gives the SDK; both are
// written out as 1, 5, 0, 0.
void MuralonHost::updateHostInfo() {
	Protocol::ZLProtoMuralonHost record;
	record.basic.name = data_->hostName;
	record.basic.type = hostType;
	record.basic.machine.version = Public::Plinth::Version(1, 5, 0, 0).toString();
	record.basic.machine.machineId = Host::getMachineID();
	record.basic.machine.systemType = Host::getSoftwareSystemType();
	record.basic.machine.systemBits = Host::getSoftwareSystemBits();
	record.basic.machine.buildDate = buildDate;
	record.basic.machine.hostName = Host::getHostName();
	record.basic.machine.systemVersion = Host::getSystemVerAndBits();
	record.monitors = enumMonitors();

	for (auto& connecter : data_->copyConnecters()) connecter.second->setHostInfo(record, false);
	data_->hostInfo = record;
}

int main_host() {
	// A second host ends here with success, before it sets anything up.
	if (isInstanceRunning("host")) return 0;
	// A log-off ends the host, also when the service that started it is gone.
	Os::endWithOwnSession();
	// Windows asked for per-monitor DPI awareness here; X reports native pixels already.
	Public::Plinth::PlinthSystem::init(Public::Plinth::PlinthSystem::CloseEventCallback(), nullptr);
	// Set up before the host is created, so that a crash during start() leaves a dump too.
	Public::Plinth::CoreDump::audoCoreDump(ClientConfig::getClientOutputPath().toStdString() + "/Crash", std::string());

	std::shared_ptr<MuralonHost> host = std::make_shared<MuralonHost>(processServiceController());
	if (host->start()) {
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "main_host", __LINE__,
								 "MuralonHost::start() fail!");
		return -1;
	}
	// Never returns: the loop keeps the host object alive while its timer does the work, and the
	// process has to be ended from outside this loop.
	for (;;) Public::Plinth::Thread::sleep(1000);
}

}  // namespace Muralon
}  // namespace Zelmora
