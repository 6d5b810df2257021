/*
 * Keeps a login session with the server going through one worker thread and the SDK's callbacks.
 * doLoginService stores the login data, opens connection and system and starts the worker, which
 * logs in, notices a lost link and asks for the wall details. Answers update the shared state
 * under one mutex and wake the worker; login results are posted to this object's thread, details
 * are emitted directly. Callbacks carry their session's generation, so endSession outdates them by
 * raising it. initSdkSource must come before doLoginService, and calling it again ends the
 * session.
 */
#include "DexCommon/ServiceManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QMetaObject>
#include <QPointer>

#include "Base/Log.h"
#include "Base/SystemTime.h"
#include "DexCommon/ClientConfig.h"
#include "KvoSDK/KvoSdkTopics.h"
#include "ZLMQ/ZLMQClient.h"
#include "ZLMQ/ZLMQDefine.h"

using Public::Plinth::ErrorInfo;
using Public::Plinth::Time;
using Zelmora::Protocol::ZLProtoLoginResponse;
using Zelmora::Protocol::ZLProtoMuralonDetails;

namespace {

const uint32_t loginTimeoutMs = 5000;
const uint32_t detailsTimeoutMs = 10000;
// Nothing here wakes the worker when the connection status changes, so it polls at this pace.
const int tickMs = 50;

const int errorNoSdk = -1;
const int errorUnreachable = -1011;
const int errorConnectionLost = -1003;

}  // namespace

// State shared by the worker, the SDK's callbacks and the callers. Callbacks hold it weakly, so a
// late answer finds it alive or does nothing.
struct ServiceManager::PrivateData {
	QPointer<ServiceManager> owner;

	std::mutex mutex;
	std::condition_variable wake;
	// Signalled when a handler leaves; endSession waits on it.
	std::condition_variable idle;
	std::shared_ptr<Zelmora::Kvo::kvoSDK> sdk;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client;
	std::shared_ptr<Zelmora::Kvo::kvoSystem> system;
	// One login session: a new login or a release starts a new generation, and every
	// answer of an older one is dropped.
	uint64_t generation = 0;
	std::string address;
	int port = 0;
	std::string userName;
	std::string password;
	std::string text;
	int type = 0;
	LoginCallback callback;
	KvoCommunicate* userdata = nullptr;
	bool loggedIn = false;
	// True from the sending of a login to its answer, which keeps a second one from starting.
	bool attempting = false;
	// Set when the server no longer knows the login (it restarted behind a live link).
	ErrorInfo loginForgotten;
	// One details request at a time, numbered; a failed one is asked again while logged
	// in. A lost login drops the request: its answer may take a whole time-out.
	bool detailsWanted = false;
	bool detailsInFlight = false;
	// Number of the latest request; raising it makes an outstanding answer stale.
	uint64_t detailsRequest = 0;
	uint64_t nextDetailsMs = 0;
	// When the present wait for a connection began, 0 when none is running.
	uint64_t waitingSinceMs = 0;
	uint64_t nextAttemptMs = 0;
	uint32_t retryIntervalMs = 3000;
	int runningHandlers = 0;
	bool stopWorker = false;
	std::thread worker;

	// Runs on the GUI thread later, unless the session is over by then.
	void postResult(uint64_t session, const ErrorInfo& result, const ZLProtoLoginResponse& response) {
		QPointer<ServiceManager> target = owner;
		if (!target) return;
		std::weak_ptr<PrivateData> weak = self;
		QMetaObject::invokeMethod(
			target.data(),
			[weak, session, result, response]() {
				std::shared_ptr<PrivateData> data = weak.lock();
				if (!data) return;
				LoginCallback callback;
				{
					std::lock_guard<std::mutex> lock(data->mutex);
					if (data->generation != session) return;
					// Copied so that it runs without the mutex: the callback may then call
					// doLoginService or releaseSdkSource, which lock it.
					callback = data->callback;
				}
				callback(result, response);
			},
			Qt::QueuedConnection);
	}

	// Enters a handler of session; false when the session is over.
	bool enter(uint64_t session) {
		std::lock_guard<std::mutex> lock(mutex);
		// Check and count share one lock: either endSession raised the generation first and the
		// handler is turned away, or endSession sees the count and waits. Each true result needs
		// one leave.
		if (generation != session) return false;
		++runningHandlers;
		return true;
	}
	void leave() {
		std::lock_guard<std::mutex> lock(mutex);
		--runningHandlers;
		idle.notify_all();
	}

	// Asks for the wall details; called by the worker without the mutex held.
	void fetchDetails(uint64_t session, uint64_t number, const std::shared_ptr<Zelmora::Kvo::kvoSystem>& current) {
		std::weak_ptr<PrivateData> weak = self;
		current->asyncGetMuralonDetails(
			[weak, session, number](const ErrorInfo& result, const ZLProtoMuralonDetails& details,
									Zelmora::Kvo::KvoUserdata*) {
				std::shared_ptr<PrivateData> data = weak.lock();
				if (!data || !data->enter(session)) return;
				bool newest = false;
				{
					std::lock_guard<std::mutex> lock(data->mutex);
					// If request 4 is pending when the login is lost, the counter goes to 5 and
					// the next request is number 6; the late answer to 4 then changes nothing.
					newest = number == data->detailsRequest;
					if (newest) data->detailsInFlight = false;
					// An ErrorInfo tests true when it holds an error.
					if (newest && result && data->loggedIn) {
						data->detailsWanted = true;
						data->nextDetailsMs = Time::getCurrentMilliSecond() + data->retryIntervalMs;
						// The worker treats this as a lost login and logs in again.
						if (result.errorCode() == Zelmora::Kvo::Topics::notLoggedIn) data->loginForgotten = result;
					}
				}
				if (!newest) {
					data->leave();
					return;
				}
				if (result) {
					Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
											 "wall details not received: %d %s", static_cast<int>(result.errorCode()),
											 result.errorMessage());
				} else if (data->owner) {
					// Emitted without the mutex, but still counted as a running handler: a
					// directly connected slot must not call releaseSdkSource or doLoginService,
					// which would wait for this very handler.
					emit data->owner->signalMuralonChanged(details);
				}
				data->leave();
				data->wake.notify_all();
			},
			nullptr, detailsTimeoutMs);
	}

	// The server announced changed wall details.
	void onMuralonChanged(uint64_t session) {
		std::lock_guard<std::mutex> lock(mutex);
		if (generation != session) return;
		// When a request is already under way the wish stays set, so another one follows its
		// answer.
		detailsWanted = true;
		nextDetailsMs = 0;
		wake.notify_all();
	}

	void onLoginAnswer(uint64_t session, const ErrorInfo& result, const ZLProtoLoginResponse& response) {
		if (!enter(session)) return;
		{
			std::lock_guard<std::mutex> lock(mutex);
			attempting = false;
			loggedIn = !result;
			if (result) {
				nextAttemptMs = Time::getCurrentMilliSecond() + retryIntervalMs;
			} else {
				// A note left from the earlier login would make the worker drop the new one at
				// once.
				loginForgotten = ErrorInfo();
				detailsWanted = true;
				nextDetailsMs = 0;
			}
		}
		if (result) {
			// Address and port need no mutex here: doLoginService replaces them only after
			// endSession has waited for this handler.
			Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
									 "login to %s:%d failed: %d %s", address, port, static_cast<int>(result.errorCode()),
									 result.errorMessage());
		}
		postResult(session, result, response);
		leave();
		wake.notify_all();
	}

	// The login loop: one attempt at a time, the next one a retry interval after a
	// failure, a new one as soon as a lost connection is noticed; the wall details
	// after each login.
	void run() {
		std::unique_lock<std::mutex> lock(mutex);
		while (!stopWorker) {
			// The wait releases the mutex. An early wake-up does no harm, since all conditions are
			// tested afresh below.
			wake.wait_for(lock, std::chrono::milliseconds(tickMs));
			if (stopWorker || !client || !system) continue;
			uint64_t now = Time::getCurrentMilliSecond();
			bool connected = client->connectionStatus() == Public::Network::NetStatus_Connected;
			uint64_t session = generation;
			if (loggedIn && (!connected || loginForgotten)) {
				// The server may have lost the login with the link: report it and log in again.
				ErrorInfo lost = loginForgotten ? loginForgotten
												: ErrorInfo(errorConnectionLost, "the connection to the server was lost");
				loginForgotten = ErrorInfo();
				loggedIn = false;
				detailsWanted = false;
				detailsInFlight = false;
				// Outdates a request still in flight, whose answer would otherwise be taken as
				// belonging to the next login.
				++detailsRequest;
				// No pause after a loss: if the link is up, the next round logs in.
				nextAttemptMs = now;
				waitingSinceMs = 0;
				postResult(session, lost, ZLProtoLoginResponse());
				continue;
			}
			if (loggedIn) {
				if (!detailsWanted || detailsInFlight || now < nextDetailsMs) continue;
				detailsWanted = false;
				detailsInFlight = true;
				uint64_t number = ++detailsRequest;
				// This copy keeps the system alive while the lock is released and endSession may
				// take the member away.
				std::shared_ptr<Zelmora::Kvo::kvoSystem> current = system;
				// The answer's handler takes the same mutex, so the call is made without it.
				lock.unlock();
				fetchDetails(session, number, current);
				lock.lock();
				continue;
			}
			if (attempting || now < nextAttemptMs) continue;
			if (!connected) {
				if (waitingSinceMs == 0) waitingSinceMs = now;
				// With 3000 ms, a wait begun at 10000 is reported at 13000. The next wait starts
				// at 16000 and is reported at 19000, each up to a tick later.
				if (now - waitingSinceMs < retryIntervalMs) continue;
				waitingSinceMs = 0;
				nextAttemptMs = now + retryIntervalMs;
				postResult(session, ErrorInfo(errorUnreachable, "the server " + address + " cannot be reached"),
						   ZLProtoLoginResponse());
				continue;
			}
			waitingSinceMs = 0;
			// Set before unlocking, so an answer that arrives during the call can clear it again.
			attempting = true;
			std::shared_ptr<Zelmora::Kvo::kvoSystem> current = system;
			std::string user = userName, secret = password, extra = text;
			int openType = type;
			std::weak_ptr<PrivateData> weak = self;
			lock.unlock();
			current->login(user, secret, extra, openType,
						   [weak, session](const ErrorInfo& result, const ZLProtoLoginResponse& response,
										   Zelmora::Kvo::KvoUserdata*) {
							   if (std::shared_ptr<PrivateData> data = weak.lock())
								   data->onLoginAnswer(session, result, response);
						   },
						   nullptr, loginTimeoutMs);
			lock.lock();
		}
	}

	// Ends the current session: worker, system, connection. Waits for running handlers.
	void endSession(std::unique_lock<std::mutex>& lock) {
		// Expects the lock held and returns with it held, but releases it in between. Raising the
		// generation first shuts out the old session's handlers from here on.
		++generation;
		stopWorker = true;
		wake.notify_all();
		std::thread ending;
		ending.swap(worker);
		std::shared_ptr<Zelmora::Kvo::kvoSystem> oldSystem;
		oldSystem.swap(system);
		std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> oldClient;
		oldClient.swap(client);
		loggedIn = false;
		attempting = false;
		loginForgotten = ErrorInfo();
		detailsWanted = false;
		detailsInFlight = false;
		// clear alone would leave the characters in the string's buffer.
		password.assign(password.size(), '\0');
		password.clear();
		callback = LoginCallback();
		userdata = nullptr;
		// The worker needs the mutex to see stopWorker, and running handlers need it to leave;
		// joining with it held would never end.
		lock.unlock();
		// The worker ends first, so that it sends nothing more on a system being closed; the
		// connection beneath goes last.
		if (ending.joinable()) ending.join();
		if (oldSystem) oldSystem->close();
		if (oldClient) oldClient->stop();
		lock.lock();
		idle.wait(lock, [this] { return runningHandlers == 0; });
		// Reset only after the join, ready for the next session's worker.
		stopWorker = false;
	}

	// Weak, since a shared pointer to itself would keep the data alive for ever.
	std::weak_ptr<PrivateData> self;
};

ServiceManager::ServiceManager(QObject* parent) : QObject(parent), data_(std::make_shared<PrivateData>()) {
	data_->owner = this;
	data_->self = data_;
	qRegisterMetaType<ZLProtoMuralonDetails>("ZLProtoMuralonDetails");
	qRegisterMetaType<ZLProtoMuralonDetails>("Zelmora::Protocol::ZLProtoMuralonDetails");
}

ServiceManager::~ServiceManager() { releaseSdkSource(); }

void ServiceManager::unInit() { releaseSdkSource(); }

ErrorInfo ServiceManager::initSdkSource(Zelmora::Kvo::KvoProtoZLMQRoleType role, const std::string& source) {
	// The earlier SDK has to be gone before a new one opens the same folder.
	releaseSdkSource();
	Zelmora::Kvo::KvoSDKConfigure configure;
	configure.directory = (ClientConfig::getClientOutputPath() + QStringLiteral("/sdk")).toStdString();
	auto sdk = std::make_shared<Zelmora::Kvo::kvoSDK>(configure, role, source);
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->sdk = sdk;
	return ErrorInfo();
}

void ServiceManager::releaseSdkSource() {
	std::shared_ptr<Zelmora::Kvo::kvoSDK> sdk;
	{
		std::unique_lock<std::mutex> lock(data_->mutex);
		data_->endSession(lock);
		sdk.swap(data_->sdk);
	}
	// Outside the lock: the SDK's own thread may still run dropped answers.
	sdk.reset();
}

ErrorInfo ServiceManager::doLoginService(const std::string& address, int port, const std::string& userName,
										 const std::string& password, const std::string& text, OpenSystemType type,
										 const LoginCallback& callback, KvoCommunicate* userdata) {
	std::unique_lock<std::mutex> lock(data_->mutex);
	data_->endSession(lock);
	data_->address = address;
	data_->port = port;
	data_->userName = userName;
	data_->password = password;
	data_->text = text;
	data_->type = static_cast<int>(type);
	data_->callback = callback;
	data_->userdata = userdata;
	// Zero lets the first login go out as soon as the link is up.
	data_->nextAttemptMs = 0;
	data_->waitingSinceMs = 0;
	uint64_t session = data_->generation;

	ErrorInfo failure;
	if (!data_->sdk) failure = ErrorInfo(errorNoSdk, "initSdkSource was not called");
	else if (address.empty() || port <= 0 || port > 65535) failure = ErrorInfo(errorNoSdk, "no server address");
	if (failure) {
		// Queued, so the callback runs after this function has returned. No worker is started, so
		// this failure is not tried again.
		data_->postResult(session, failure, ZLProtoLoginResponse());
		return failure;
	}
	data_->client = data_->sdk->getMQClient()->createConnectionClient(Zelmora::MQ::ConnectionType_Message);
	data_->client->startByServerIp(address, port, false);
	data_->system = data_->sdk->openSystemByMQClient(data_->client, 0);
	// The system is owned by the data, so a callback owning the data in turn would form a cycle.
	std::weak_ptr<PrivateData> weak = data_;
	if (data_->system) {
		data_->system->setMuralonChangedCallback(
			[weak, session](Zelmora::Kvo::KvoUserdata*) {
				if (std::shared_ptr<PrivateData> data = weak.lock()) data->onMuralonChanged(session);
			},
			nullptr);
	}
	// The mutex is still held, so run gets past its first lock only after this function has
	// finished.
	data_->worker = std::thread([weak]() {
		if (std::shared_ptr<PrivateData> data = weak.lock()) data->run();
	});
	return ErrorInfo();
}

std::shared_ptr<Zelmora::Kvo::ISystemObject> ServiceManager::getSystemObject() const {
	// The returned pointer keeps the object in existence past a release, but endSession closes the
	// system all the same.
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->system;
}

bool ServiceManager::isLoggedIn() const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->loggedIn;
}

void ServiceManager::setRetryIntervalMs(uint32_t intervalMs) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->retryIntervalMs = intervalMs;
}
