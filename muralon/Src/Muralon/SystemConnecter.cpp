/*
 * Links the host to one server system over a message-queue connection and turns that system's
 * screen requests into display processes. start opens the connection and stop closes it; in
 * between, checkVersion asks the SDK whether the server's version fits, onVersionCompatible stores
 * the verdict, and checkScreens sends the matching notice. The notified_ flag ties these together:
 * a new verdict, changed host information or a refused notice clears it, and the next tick sends
 * again. stateMutex_ and screenMutex_ are taken one after the other, not nested. An ErrorInfo
 * tests true when it carries an error.
 */
#include "Muralon/SystemConnecter.h"

#include <set>
#include <vector>

#include "Base/AppVersion.h"
#include "Base/Log.h"
#include "Base/SystemTime.h"
#include "DexCommon/ClientConfig.h"
#include "Muralon/VirtualScreenProcess.h"
#include "ZLMQ/Connection.h"
#include "ZLMQ/ZLMQClient.h"

namespace Zelmora {
namespace Muralon {

using Protocol::ZLProtoMuralonCreateVirtualScreen;
using Protocol::ZLProtoMuralonHost;
using Public::Plinth::ErrorInfo;
using Public::Plinth::Time;

namespace {

const char* const createTopic = "topic_muralonhost_createvirtualscreen";
const char* const destroyTopic = "topic_muralonhost_destroyvirtualscreen";
const char* const notifyHostTopic = "topic_muralon_notifyhost";
const char* const notifyVersionTopic = "topic_muralon_notifyversion";
const char* const loopbackAddress = "127.0.0.1";

const uint32_t openMask = 0x1C37FF;
const int updaterVersionType = 4;
const int64_t versionCheckGapMs = 10000;
const uint32_t compatibilityTimeoutMs = 10000;
const int noticeTimeoutMs = 10000;
const int badRequestCode = -301;
const int incompatibleCode = -426;
// The server took the notice already.
const int alreadyKnownCode = -203;

ErrorInfo failed() { return ErrorInfo(Public::Plinth::Error_Code_Fail); }

}  // namespace

SystemConnecter::SystemConnecter(const std::shared_ptr<ServiceController>& serviceController, const std::string& hostName,
								 const std::string& systemId)
	: hostName_(hostName), systemId_(systemId), serviceController_(serviceController) {}

SystemConnecter::~SystemConnecter() {
	// Unsubscribing comes first, so that no topic handler adds a screen while the table is being
	// emptied. The swapped-out processes then end without screenMutex_ held.
	stop();
	std::map<std::string, std::shared_ptr<VirtualScreenProcess>> ending;
	{
		std::lock_guard<std::mutex> lock(screenMutex_);
		ending.swap(screens_);
	}
}

ErrorInfo SystemConnecter::start(const ZLProtoMuralonHost& hostInfo, const std::shared_ptr<Kvo::kvoSDK>& sdk) {
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		// connectionClient_ doubles as the started mark: connect sets it and stop empties it, so a
		// stopped connecter can be started again.
		if (connectionClient_) return ErrorInfo();
		sdk_ = sdk;
		ownVersion_ = Public::Plinth::AppVersion(std::string(), 1, 5, 0, 0, std::string(), std::string());
	}
	// Called without stateMutex_, because connect takes it itself and a std::mutex locked twice by
	// one thread deadlocks.
	connect();
	{
		std::lock_guard<std::mutex> lock(screenMutex_);
		hostInfo_ = hostInfo;
	}
	std::lock_guard<std::mutex> lock(stateMutex_);
	notified_ = false;
	return ErrorInfo();
}

void SystemConnecter::connect() {
	std::shared_ptr<Kvo::kvoSDK> sdk;
	Public::Plinth::Version ownVersion;
	{
		// Copies what is needed and lets go of the lock, so that a status callback arriving during
		// the calls below can take it.
		std::lock_guard<std::mutex> lock(stateMutex_);
		sdk = sdk_;
		ownVersion = ownVersion_;
	}
	std::shared_ptr<MQ::ZLMQConnectionClient> client = sdk->getMQClient()->createConnectionClient(MQ::ConnectionType_Message);
	// Throws bad_weak_ptr for a connecter without a shared owner.
	std::weak_ptr<SystemConnecter> self(shared_from_this());
	client->registeStatusCallback(MQ::ZLMQConnectionClient::StatusCallback(&SystemConnecter::onStatusChanged, self), this);
	// The this passed here is the key by which stop removes both topic handlers again.
	client->subscribe(createTopic, this, &SystemConnecter::onMQCreateVirtualScreen);
	client->subscribe(destroyTopic, this, &SystemConnecter::onMQDestroyVirtualScreen);
	client->startBySystemId(systemId_);
	std::shared_ptr<Kvo::kvoSystem> system = sdk->openSystemByMQClient(client, openMask);

	std::shared_ptr<KvoUpdate::IVersionRequest> request =
		KvoUpdate::IVersionRequest::allocVersionRequest(client, updaterVersionType);
	request->start(KvoUpdate::IVersion::Version(ownVersion),
				   KvoUpdate::IVersionRequest::RestartCallback(&SystemConnecter::onUpdaterRestart),
				   KvoUpdate::IVersionRequest::StopCallback(&SystemConnecter::onUpdaterStop, this),
				   ClientConfig::getClientOutputPath().toStdString() + "/versions_cache");

	// The members are filled only once everything is open. Until then status answers -1 and
	// sendNotice fails, as both look at connectionClient_.
	std::lock_guard<std::mutex> lock(stateMutex_);
	system_ = system;
	versionRequest_ = request;
	connectionClient_ = client;
}

ErrorInfo SystemConnecter::stop() {
	std::shared_ptr<MQ::ZLMQConnectionClient> client;
	std::shared_ptr<Kvo::kvoSystem> system;
	std::shared_ptr<KvoUpdate::IVersionRequest> request;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		// Swapping leaves the members empty, so a second stop, such as the destructor's after an
		// explicit one, finds nothing left to close.
		client.swap(connectionClient_);
		system.swap(system_);
		request.swap(versionRequest_);
	}
	// Outside the lock: unsubscribing waits for running handlers.
	if (client) {
		client->unsubcribe(this);
		client->stop();
	}
	if (system) system->close();
	if (request) request->stop();
	return ErrorInfo();
}

ErrorInfo SystemConnecter::status() {
	std::shared_ptr<MQ::ZLMQConnectionClient> client;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		client = connectionClient_;
	}
	if (client && client->connectionStatus() == Public::Network::NetStatus_Connected) return ErrorInfo();
	return failed();
}

void SystemConnecter::onStatusChanged(Public::Network::NetStatus status, void*) {
	if (status == Public::Network::NetStatus_Connected) return;
	// Once it is back, the server is checked again at the next tick.
	std::lock_guard<std::mutex> lock(stateMutex_);
	// checkServerVersion launches only when both the version text and the address differ from the
	// remembered ones. Emptying them lets the same server be checked again, and the zero time
	// lifts the 10000 ms gap.
	lastVersionCheckMs_ = 0;
	serverAddress_.clear();
	serverVersionText_.clear();
}

std::shared_ptr<MQ::Message> SystemConnecter::onMQCreateVirtualScreen(const std::shared_ptr<MQ::Message>& request) {
	ZLProtoMuralonCreateVirtualScreen body;
	// An unreadable request is answered with -301 and leaves the screen table untouched.
	if (!request->parseBody(&body, false)) {
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__,
								 "Zelmora::Muralon::SystemConnecter::onMQCreateVirtualScreen", __LINE__,
								 "protocol parse fail!");
		return request->buildResponse(ErrorInfo(badRequestCode), nullptr);
	}
	return request->buildResponse(createVirtualScreens(body), nullptr);
}

std::shared_ptr<MQ::Message> SystemConnecter::onMQDestroyVirtualScreen(const std::shared_ptr<MQ::Message>& request) {
	ZLProtoMuralonCreateVirtualScreen body;
	if (!request->parseBody(&body, false)) {
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__,
								 "Zelmora::Muralon::SystemConnecter::onMQDestroyVirtualScreen", __LINE__,
								 "protocol parse fail!");
		return request->buildResponse(ErrorInfo(badRequestCode), nullptr);
	}
	return request->buildResponse(destroyVirtualScreens(body), nullptr);
}

ErrorInfo SystemConnecter::createVirtualScreens(const ZLProtoMuralonCreateVirtualScreen& request) {
	// The lock is held while the processes start, so two requests for the same id cannot both find
	// it missing and start it twice.
	std::lock_guard<std::mutex> lock(screenMutex_);
	for (const Protocol::ZLProtoMuralonVirtualScreen& screen : request.screens.screens) {
		// A screen whose id is already in the table is kept as it runs, even if the request
		// carries another configuration for it.
		if (screens_.count(screen.config.id) != 0) continue;
		Protocol::ZLProtoMuralonCreateInfo createInfo;
		createInfo.systemInfo = request.systemInfo;
		createInfo.virtualScreen = screen;
		std::shared_ptr<VirtualScreenProcess> process = std::make_shared<VirtualScreenProcess>(createInfo);
		ErrorInfo started = process->start(request.recover, request.matrixId);
		// Ends the request at the first failure without undoing earlier screens. With A already
		// running, B starting and C failing, A and B stay in the table and C's error is returned;
		// the same request sent again skips A and B and tries C once more.
		if (started) return started;
		screens_[screen.config.id] = process;
	}
	return ErrorInfo();
}

ErrorInfo SystemConnecter::destroyVirtualScreens(const ZLProtoMuralonCreateVirtualScreen& request) {
	std::vector<std::shared_ptr<VirtualScreenProcess>> removed;
	{
		std::lock_guard<std::mutex> lock(screenMutex_);
		for (const Protocol::ZLProtoMuralonVirtualScreen& screen : request.screens.screens) {
			auto found = screens_.find(screen.config.id);
			// Unknown ids are passed over, so destroying a screen twice also gives code 0.
			if (found == screens_.end()) continue;
			removed.push_back(found->second);
			screens_.erase(found);
		}
	}
	// The processes end here, outside the lock, as their objects go.
	removed.clear();
	return ErrorInfo();
}

void SystemConnecter::checkScreens() {
	// Works on a copy so that screenMutex_ is free during the checks. The copy's shared pointers
	// keep each object alive even if a destroy request removes it from the table meanwhile.
	std::map<std::string, std::shared_ptr<VirtualScreenProcess>> copy = screens();
	for (auto& screen : copy) screen.second->checkProcess();
	notifyIfNeeded();
}

std::map<std::string, std::shared_ptr<VirtualScreenProcess>> SystemConnecter::screens() {
	std::lock_guard<std::mutex> lock(screenMutex_);
	return screens_;
}

Public::Plinth::Version SystemConnecter::serverVersion() {
	std::lock_guard<std::mutex> lock(stateMutex_);
	return serverVersion_;
}

std::string SystemConnecter::systemId() const { return systemId_; }

void SystemConnecter::setHostInfo(const ZLProtoMuralonHost& record, bool force) {
	bool differs = false;
	{
		std::lock_guard<std::mutex> lock(screenMutex_);
		// Compared before the old record is overwritten. An unchanged record triggers a new notice
		// only with force.
		differs = hostInfo_ != record;
		hostInfo_ = record;
	}
	if (differs || force) {
		std::lock_guard<std::mutex> lock(stateMutex_);
		notified_ = false;
	}
}

void SystemConnecter::checkVersion() {
	uint64_t now = Time::getCurrentMilliSecond();
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		// After a reset to 0 the elapsed time is the whole clock value, so the check runs at once.
		// With a last check at 50000, a tick at 59999 gives 9999 and returns, while one at 60000
		// goes on. The signed cast makes a clock behind the last check negative, which waits too.
		int64_t elapsed = static_cast<int64_t>(now - lastVersionCheckMs_);
		if (elapsed < versionCheckGapMs) return;
	}
	// Holds only a weak pointer, so a pending answer does not keep the connecter alive.
	DoneCallback done(&SystemConnecter::onVersionCompatible, std::weak_ptr<SystemConnecter>(shared_from_this()));
	// The time is stored only when a check was really launched. With no selected server or nothing
	// new, the next tick looks again without waiting out the gap.
	if (!checkServerVersion(done)) {
		std::lock_guard<std::mutex> lock(stateMutex_);
		lastVersionCheckMs_ = now;
	}
}

ErrorInfo SystemConnecter::checkServerVersion(const DoneCallback& done) {
	std::shared_ptr<Kvo::kvoSDK> sdk;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		sdk = sdk_;
	}
	if (!sdk) return failed();
	std::map<std::string, ZLServerInfo> servers = sdk->getSystemServerList(systemId_);
	const ZLServerInfo* selected = nullptr;
	// The first selected server in the map's key order is used; selected points into the local map
	// and is valid only within this call.
	for (const auto& server : servers) {
		if (server.second.node.selection.selected) {
			selected = &server.second;
			break;
		}
	}
	if (selected == nullptr) return failed();

	std::string address;
	uint32_t port = 0;
	Public::Plinth::Version ownVersion;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		const std::string& text = selected->node.detail.version;
		bool changed = text != serverVersionText_ && pickServerAddress(*selected) != serverAddress_;
		if (!changed) return failed();
		serverAddress_ = pickServerAddress(*selected);
		serverVersionText_ = text;
		serverVersion_ = KvoUpdate::IVersion::Version(text);
		// Copied for the call below, which runs without the lock because the answer's handler,
		// onVersionCompatible, takes stateMutex_ itself.
		address = serverAddress_;
		port = selected->node.detail.port;
		ownVersion = ownVersion_;
	}
	if (address.empty() || port == 0) return failed();
	sdk->checkVersionCompatibleByServer(
		address, port, ownVersion,
		Kvo::kvoSDK::CompatibleCallback([done](const ErrorInfo& answer, Kvo::KvoUserdata*) { done(answer); }), this,
		compatibilityTimeoutMs);
	return ErrorInfo();
}

// Prefers an address that both lists name, then one from the server's own list, then one from the
// node's, and loopback only when nothing else is left. With node addresses A, B and server
// addresses B, C the result is B. With A against C, B nothing is shared, and B wins because the
// set is sorted.
std::string SystemConnecter::pickServerAddress(const ZLServerInfo& server) {
	const std::vector<std::string>& first = server.node.detail.addresses;
	std::set<std::string> second(server.addresses.begin(), server.addresses.end());
	for (const std::string& address : first) {
		if (address != loopbackAddress && second.count(address) != 0) return address;
	}
	for (const std::string& address : second) {
		if (address != loopbackAddress) return address;
	}
	for (const std::string& address : first) {
		if (address != loopbackAddress) return address;
	}
	return loopbackAddress;
}

void SystemConnecter::onVersionCompatible(const ErrorInfo& answer) {
	std::lock_guard<std::mutex> lock(stateMutex_);
	// An error other than -426 says nothing about compatibility: an earlier verdict stays, and the
	// remembered server is forgotten so that the question is asked again.
	if (answer && answer.errorCode() != incompatibleCode) {
		serverAddress_.clear();
		serverVersionText_.clear();
		lastVersionCheckMs_ = 0;
		return;
	}
	// Only success or -426 gets here, giving true or false. A new object is made each time, so a
	// pointer handed out earlier by compatibleResult keeps its value.
	compatibleResult_ = std::make_shared<bool>(answer.errorCode() != incompatibleCode);
	notified_ = false;
}

std::shared_ptr<bool> SystemConnecter::compatibleResult() {
	std::lock_guard<std::mutex> lock(stateMutex_);
	return compatibleResult_;
}

bool SystemConnecter::notified() {
	std::lock_guard<std::mutex> lock(stateMutex_);
	return notified_;
}

void SystemConnecter::notifyIfNeeded() {
	bool compatible = false;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		// Before the first verdict there is nothing to tell the server, so no notice goes out from
		// here.
		if (!compatibleResult_ || notified_) return;
		compatible = *compatibleResult_;
	}
	// A compatible server gets the host information, an incompatible one the version notice. The
	// flag is tested again inside, since the lock was released in between.
	noticeIfNeeded(compatible);
}

ErrorInfo SystemConnecter::noticeIfNeeded(bool hostNotice) {
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		if (notified_) return ErrorInfo();
		// Set before sending, for two reasons: a second caller does not send the same notice, and
		// a refusal that arrives quickly clears the flag after this line instead of being
		// overwritten by it.
		notified_ = true;
	}
	ErrorInfo sent = hostNotice ? notifyHostInfo() : notifyVersion();
	if (sent) {
		std::lock_guard<std::mutex> lock(stateMutex_);
		notified_ = false;
	}
	return sent;
}

ErrorInfo SystemConnecter::notifyHostInfoIfNeeded() { return noticeIfNeeded(true); }

ErrorInfo SystemConnecter::notifyVersionIfNeeded() { return noticeIfNeeded(false); }

ErrorInfo SystemConnecter::notifyHostInfo() {
	ZLProtoMuralonHost record;
	{
		std::lock_guard<std::mutex> lock(screenMutex_);
		record = hostInfo_;
	}
	return sendNotice(notifyHostTopic, record);
}

ErrorInfo SystemConnecter::notifyVersion() {
	Protocol::ZLProtoMuralonVersionNotify notice;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		notice.hostName = hostName_;
		// Without a verdict, as when this is called directly before the first answer, the notice
		// says incompatible.
		notice.compatible = compatibleResult_ ? *compatibleResult_ : false;
		notice.version = ownVersion_.toString();
	}
	return sendNotice(notifyVersionTopic, notice);
}

// Code 0 means only that the notice was handed to the connection. The server's answer comes later
// in the callback, which can still clear notified_.
ErrorInfo SystemConnecter::sendNotice(const char* topic, const Protocol::ZLPacket& body) {
	std::shared_ptr<MQ::ZLMQConnectionClient> client;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		client = connectionClient_;
	}
	if (!client) return failed();
	std::shared_ptr<MQ::Connection> connection = client->connection();
	if (!connection) return failed();
	// The callback may run after the connecter is gone, so it holds a weak pointer and locks it
	// before touching any member.
	std::weak_ptr<SystemConnecter> self(shared_from_this());
	connection->pushMessageRequest(
		topic, &body, nullptr, MQ::ZLProtoMessageLevel_Normal,
		MQ::Connection::ResponseCallback([self](const std::shared_ptr<MQ::Message>& response) {
			ErrorInfo result = response->errorInfo();
			if (!result || result.errorCode() == alreadyKnownCode) return;
			std::shared_ptr<SystemConnecter> connecter = self.lock();
			if (!connecter) return;
			// Sent again at the next tick.
			std::lock_guard<std::mutex> lock(connecter->stateMutex_);
			connecter->notified_ = false;
		}),
		noticeTimeoutMs);
	return ErrorInfo();
}

}  // namespace Muralon
}  // namespace Zelmora
