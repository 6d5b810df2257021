// The host's link to one central server system: its message-queue connection and SDK
// system, the two virtual-screen topics (one display process per requested screen), the
// per-tick supervision of those processes, the server-version check and the host
// notices, and the updater's registration. Always held by std::shared_ptr (start needs
// it). start, stop, status, checkScreens, setHostInfo and checkVersion run on the host's
// timer thread; the topic handlers, the status callback and the answers on library threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Base/Function.h"
#include "Base/Network/NetStatus.h"
#include "KvoSDK/KvoUserdata.h"
#include "KvoSDK/kvoSDK.h"
#include "KvoUpdate/IVersionRequest.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Version.h"
#include "Protocol/MuralonStructures.h"
#include "Protocol/ZLServerInfo.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/ZLMQConnectionClient.h"

namespace Zelmora {
namespace Muralon {

class ServiceController;
class VirtualScreenProcess;

class SystemConnecter : public Kvo::KvoUserdata, public std::enable_shared_from_this<SystemConnecter> {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&)> DoneCallback;

	SystemConnecter(const std::shared_ptr<ServiceController>& serviceController, const std::string& hostName,
					const std::string& systemId);
	// stop, then the screens go, and with them their display processes.
	~SystemConnecter() override;

	// Connects, subscribes the screen topics, opens the SDK system and registers with the
	// updater; code 0 also while the server is unreachable. A started connecter is left as it is.
	Public::Plinth::ErrorInfo start(const Protocol::ZLProtoMuralonHost& hostInfo, const std::shared_ptr<Kvo::kvoSDK>& sdk);
	// Closes all of that; the display processes keep running. Always code 0.
	Public::Plinth::ErrorInfo stop();
	// Code 0 while connected, -1 otherwise.
	Public::Plinth::ErrorInfo status();

	std::shared_ptr<MQ::Message> onMQCreateVirtualScreen(const std::shared_ptr<MQ::Message>& request);
	std::shared_ptr<MQ::Message> onMQDestroyVirtualScreen(const std::shared_ptr<MQ::Message>& request);
	// The request's first failure, else code 0.
	Public::Plinth::ErrorInfo createVirtualScreens(const Protocol::ZLProtoMuralonCreateVirtualScreen& request);
	Public::Plinth::ErrorInfo destroyVirtualScreens(const Protocol::ZLProtoMuralonCreateVirtualScreen& request);
	// Restarts vanished display processes, then sends a pending notice.
	void checkScreens();
	void onStatusChanged(Public::Network::NetStatus status, void* userData);

	Public::Plinth::Version serverVersion();
	std::string systemId() const;
	// A copy of the screen table.
	std::map<std::string, std::shared_ptr<VirtualScreenProcess>> screens();

	// The version check and the notices.
	void setHostInfo(const Protocol::ZLProtoMuralonHost& record, bool force);
	// At most one launched check per 10000 ms.
	void checkVersion();
	// Code 0 when a compatibility check was launched (done follows on an SDK thread).
	Public::Plinth::ErrorInfo checkServerVersion(const DoneCallback& done);
	static std::string pickServerAddress(const ZLServerInfo& server);
	void onVersionCompatible(const Public::Plinth::ErrorInfo& answer);
	// Empty before the first answer; true compatible, false incompatible.
	std::shared_ptr<bool> compatibleResult();
	// Whether the current notice counts as sent.
	bool notified();
	void notifyIfNeeded();
	// Send one notice now: code 0 when handed to the connection, -1 without one.
	Public::Plinth::ErrorInfo notifyHostInfo();
	Public::Plinth::ErrorInfo notifyVersion();
	// One branch of notifyIfNeeded each, without looking at the compatibility result.
	Public::Plinth::ErrorInfo notifyHostInfoIfNeeded();
	Public::Plinth::ErrorInfo notifyVersionIfNeeded();

	// The updater: bring the client to the server's version. done hears of failures only.
	void install(const DoneCallback& done);
	// The updater's hooks: the program and arguments that bring the client back, and the
	// stop of the client service and the tray (always true).
	static bool onUpdaterRestart(const std::string& ignored, std::string& program, std::string& arguments);
	bool onUpdaterStop();

private:
	void connect();
	Public::Plinth::ErrorInfo sendNotice(const char* topic, const Protocol::ZLPacket& body);
	Public::Plinth::ErrorInfo noticeIfNeeded(bool hostNotice);
	void installStep(const std::shared_ptr<int>& tries, const DoneCallback& done);

	// Guards the connection members and the version and notice state.
	std::mutex stateMutex_;
	std::shared_ptr<MQ::ZLMQConnectionClient> connectionClient_;
	std::shared_ptr<Kvo::kvoSDK> sdk_;
	std::shared_ptr<Kvo::kvoSystem> system_;
	std::string hostName_;
	std::string systemId_;
	Public::Plinth::Version serverVersion_;
	std::string serverVersionText_;
	std::string serverAddress_;
	// Guards the screen table and the host information.
	std::mutex screenMutex_;
	std::map<std::string, std::shared_ptr<VirtualScreenProcess>> screens_;
	std::shared_ptr<KvoUpdate::IVersionRequest> versionRequest_;
	Public::Plinth::Version ownVersion_;
	std::shared_ptr<bool> compatibleResult_;
	bool notified_ = false;
	Protocol::ZLProtoMuralonHost hostInfo_;
	std::shared_ptr<ServiceController> serviceController_;
	uint64_t lastVersionCheckMs_ = 0;
};

}  // namespace Muralon
}  // namespace Zelmora
