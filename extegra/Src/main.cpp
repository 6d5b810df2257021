// Extegra: serves one external system's services and doors to the central server
// through one integration plug-in. Arguments: the plug-in name and the message-queue
// system name.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Base/Log.h"
#include "DataDirectory.h"
#include "Manager_ThirdPartyDoor.h"
#include "Manager_ThirdPartyService.h"
#include "Plinth/ConsoleCommand.h"
#include "Plinth/Mutex.h"
#include "Plinth/Network/IOWorker.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/PlinthSystem.h"
#include "PluginLoader.h"
#include "ThirdPartyManager.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZLMQ/ZLSystem.h"

namespace {

using namespace Zelmora::Extegra;
using Public::Plinth::ErrorInfo;
using Public::Plinth::LOG_Level_ERROR;
using Public::Plinth::logPrint;

const char logSource[] = "Src\\main";

// Guards the three pointers below while they are set or swapped out, since main and the
// close-event callback can both reach them.
std::mutex globalsMutex;
std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> mqClient;
std::shared_ptr<Manager_ThirdPartyService> serviceManager;
std::shared_ptr<Manager_ThirdPartyDoor> doorManager;

// Stops the managers and releases them and the client, once; later calls find nothing.
void releaseGlobals() {
	// Swapping into empty locals under the lock hands the objects to one caller; a second call
	// gets empty pointers and skips the stops. The stops run after the mutex is free, so a slow
	// one does not block another caller.
	std::shared_ptr<Manager_ThirdPartyService> services;
	std::shared_ptr<Manager_ThirdPartyDoor> doors;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client;
	{
		std::lock_guard<std::mutex> lock(globalsMutex);
		services.swap(serviceManager);
		doors.swap(doorManager);
		client.swap(mqClient);
	}
	// Both managers were started with the client, so they are stopped before the client reference
	// is dropped.
	if (services) services->stop();
	if (doors) doors->stop();
	services.reset();
	doors.reset();
	client.reset();
}

void closeEventCallback(void* param, Public::Plinth::PlinthSystem::CloseEvent event) {
	(void)param;
	(void)event;
	releaseGlobals();
}

// Shared exit for failures after PlinthSystem::init. After a failed plug-in load the globals are
// still empty; after a failed client start, stop() reaches managers that were never started and
// has to cope with that.
int fail() {
	releaseGlobals();
	Public::Plinth::PlinthSystem::uninit();
	return -1;
}

}  // namespace

int main(int argc, char** argv) {
	// argc counts the program name too, so 3 means exactly two arguments.
	if (argc != 3) {
		std::fprintf(stderr, "usage: Extegra PLUGIN_NAME SYSTEM_NAME\n");
		return -1;
	}
	const std::string pluginName = argv[1];
	const std::string systemName = argv[2];
	// The name becomes a folder, a lock and a log folder: it must stay one name.
	if (!PluginLoader::isSafeName(pluginName)) {
		std::fprintf(stderr, "Extegra: the plug-in name must be a plain folder name (no path separators, no \"..\")\n");
		return -1;
	}
	// Lives until main returns, so a second process for the same plug-in name fails tryEnter. The
	// check comes before init and the log, which is why this exit needs no uninit.
	Public::Plinth::NamedMutex instance(pluginName);
	if (!instance.tryEnter()) {
		std::fprintf(stderr, "Extegra: another process serves the plug-in %s\n", pluginName.c_str());
		return -1;
	}

	// The plug-in name is the last part of the folder, so processes for different plug-ins log
	// apart.
	const std::string logDirectory = buildDataDirectory("Zelmora Kvo Magnar\\" + pluginName);
	Public::Plinth::PlinthSystem::init(Public::Plinth::PlinthSystem::CloseEventCallback(&closeEventCallback), nullptr);
	Public::Plinth::PlinthSystem::startSaveLog(pluginName, logDirectory, 6, "log");

	// Loaded before the client connects: without a plug-in there is nothing to serve, and at this
	// point there are no managers to stop.
	std::shared_ptr<ThirdPartyManager> thirdPartyManager = std::make_shared<ThirdPartyManager>();
	if (!thirdPartyManager->load(pluginName)) {
		logPrint(LOG_Level_ERROR, logSource, "main", 73, "%s %d load dll %s error", "main", 73, pluginName);
		thirdPartyManager.reset();
		return fail();
	}

	// The system and the client share this one pool, set up with ThreadNum(4).
	std::shared_ptr<Public::Network::IOWorker> queuePool =
		std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(4), 64);
	std::shared_ptr<Zelmora::MQ::ZLSystem> system =
		std::make_shared<Zelmora::MQ::ZLSystem>(queuePool, Zelmora::MQ::KvoProtoZLMQRoleType_ThirdParty, systemName);
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client =
		std::make_shared<Zelmora::MQ::ZLMQConnectionClient>(queuePool, system, Zelmora::MQ::ConnectionType_Message);
	std::shared_ptr<Manager_ThirdPartyService> services = std::make_shared<Manager_ThirdPartyService>();
	std::shared_ptr<Manager_ThirdPartyDoor> doors = std::make_shared<Manager_ThirdPartyDoor>();
	{
		// Published before the client starts, so a close event during the steps below already
		// finds the objects to release.
		std::lock_guard<std::mutex> lock(globalsMutex);
		mqClient = client;
		serviceManager = services;
		doorManager = doors;
	}

	OEMDefine oem = Public::Plinth::OEMInfo::getOemInfo();
	ErrorInfo result = client->startByServerIp("127.0.0.1", oem.serverPort, false);
	// An ErrorInfo tests true when it holds an error, so this branch is the failure path.
	if (result) {
		logPrint(LOG_Level_ERROR, logSource, "main", 86, "%s %d %d", "main", 86, static_cast<int>(result.errorCode()));
		return fail();
	}
	// The order follows the dependencies: services need the started client and the loaded plug-in,
	// and doors need the client and the started services.
	result = services->start(std::shared_ptr<void>(), client, thirdPartyManager);
	if (result) {
		logPrint(LOG_Level_ERROR, logSource, "main", 96, "%s %d %d", "main", 96, static_cast<int>(result.errorCode()));
		return fail();
	}
	result = doors->start(std::shared_ptr<void>(), client, services);
	if (result) {
		logPrint(LOG_Level_ERROR, logSource, "main", 102, "%s %d %d", "main", 102, static_cast<int>(result.errorCode()));
		return fail();
	}

	// From here on the globals alone keep the objects alive.
	thirdPartyManager.reset();
	// If main kept its own references, a close event would merely empty the globals, and the
	// objects would live on until main returned.
	services.reset();
	doors.reset();
	client.reset();
	system.reset();
	queuePool.reset();
	Public::Plinth::ConsoleCommand::runCmd("Extegra");
	// "quit" on the console ends the loop without a close event.
	releaseGlobals();
	// Comes after the release, so the managers are stopped while the runtime is still initialised.
	Public::Plinth::PlinthSystem::uninit();
	return 0;
}
