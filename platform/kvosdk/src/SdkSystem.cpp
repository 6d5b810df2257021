/*
 * Answers SDK calls by sending requests on one connection client, and passes the server's change
 * announcements to a registered callback. Blocking calls go through requestAndWait, mostly by way
 * of fetch; asynchronous ones go through sendRequest and post their outcome to the core's
 * callbacks. Announcements need open() first, and close() empties client_, after which new
 * requests end with the closed error. Requests work on their own copy of the client pointer, so
 * mutex_ is held for short reads and writes of the fields and not while waiting for the server.
 */
#include "SdkSystem.h"

#include <chrono>

#include "KvoSDK/KvoSdkTopics.h"
#include "Protocol/ThirdPartyStructures.h"
#include "SdkRequest.h"
#include "ZLMQ/ZLMQDefine.h"

using Public::Plinth::ErrorInfo;

namespace Zelmora {
namespace Kvo {

namespace {

ErrorInfo closedError() { return ErrorInfo(MQ::MQError_Stopped, "the system is closed"); }

Protocol::ZLProtoString idBody(const std::string& id) {
	Protocol::ZLProtoString body;
	body.value = id;
	return body;
}

}  // namespace

SdkSystem::SdkSystem(const std::shared_ptr<SdkCore>& core, const std::shared_ptr<MQ::ZLMQConnectionClient>& client)
	: kvoSystem(0), core_(core), client_(client) {}

// After an explicit close() this finds client_ empty and has nothing left to unsubscribe.
SdkSystem::~SdkSystem() { close(); }

void SdkSystem::open() {
	std::shared_ptr<MQ::ZLMQConnectionClient> client = currentClient();
	if (!client) return;
	// Subscribed without holding mutex_, because onMuralonChanged takes the same mutex.
	client->subscribe(Topics::muralonChanged, this, &SdkSystem::onMuralonChanged);
	std::lock_guard<std::mutex> lock(mutex_);
	subscribed_ = true;
}

ErrorInfo SdkSystem::close() {
	std::shared_ptr<MQ::ZLMQConnectionClient> client;
	bool subscribed = false;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		// Taking the client out of the field leaves the unsubscribing to this call; a second
		// close() gets null and skips it. Unsubscribing waits for a running handler, and that
		// handler needs mutex_, so it has to come after this block or the two would wait for each
		// other.
		client.swap(client_);
		subscribed = subscribed_;
		subscribed_ = false;
		changedCallback_ = ChangedCallback();
	}
	// Waits for an announcement handler that is running.
	if (client && subscribed) client->unsubcribe(this);
	return ErrorInfo();
}

void SdkSystem::setRequestTimeoutMs(uint32_t timeoutMs) {
	std::lock_guard<std::mutex> lock(mutex_);
	timeoutMs_ = timeoutMs;
}

uint32_t SdkSystem::requestTimeoutMs() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return timeoutMs_;
}

// The returned copy keeps the client alive for a request in progress even if close() empties the
// field meanwhile.
std::shared_ptr<MQ::ZLMQConnectionClient> SdkSystem::currentClient() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return client_;
}

// The announcement is acknowledged with success whether or not a callback is set. Its content is
// not passed on, so the listener learns only that something changed and has to fetch the details
// itself.
std::shared_ptr<MQ::Message> SdkSystem::onMuralonChanged(const std::shared_ptr<MQ::Message>& request) {
	ChangedCallback callback;
	KvoUserdata* userdata = nullptr;
	{
		// Callback and userdata are copied under one lock so that they belong to the same
		// registration.
		std::lock_guard<std::mutex> lock(mutex_);
		callback = changedCallback_;
		userdata = changedUserdata_;
	}
	if (!callback.empty()) core_->callbacks().post([callback, userdata]() { callback(userdata); });
	return request->buildResponse(ErrorInfo(), nullptr);
}

template <class T>
ErrorInfo SdkSystem::fetch(const char* topic, const Protocol::ZLPacket* body, T& out) {
	std::shared_ptr<MQ::ZLMQConnectionClient> client = currentClient();
	if (!client) return closedError();
	// A separate value, so that out keeps its old content when the request or the parsing fails.
	T answer;
	ErrorInfo result = requestAndWait(client, topic, body, requestTimeoutMs(), &answer);
	if (!result) out = answer;
	return result;
}

// Returns success on both paths: a closed system, a failed request and an answer that does not
// parse are reported through callback, so callers must not take the return value as the outcome.
template <class T, class Callback>
ErrorInfo SdkSystem::fetchAsync(const char* topic, const Protocol::ZLPacket* body, const Callback& callback,
								KvoUserdata* userdata, uint32_t timeoutMs) {
	std::shared_ptr<SdkCore> core = core_;
	std::shared_ptr<MQ::ZLMQConnectionClient> client = currentClient();
	// Captures the core rather than this, so the answer can still be delivered after the system
	// object is gone.
	auto answer = [core, callback, userdata](const ErrorInfo& result, const std::shared_ptr<MQ::Message>& response) {
		T value;
		ErrorInfo outcome = result ? result : parseAnswer(response, &value);
		core->callbacks().post([callback, outcome, value, userdata]() { callback(outcome, value, userdata); });
	};
	if (!client) {
		answer(closedError(), nullptr);
		return ErrorInfo();
	}
	sendRequest(client, topic, body, timeoutMs, answer);
	return ErrorInfo();
}

void SdkSystem::onRecordChanged(const std::string&) {}

ErrorInfo SdkSystem::getViewInfo(const std::string& id, Protocol::ZLProtoViewInfo& view) {
	Protocol::ZLProtoString body = idBody(id);
	return fetch(Topics::viewInfo, &body, view);
}

ErrorInfo SdkSystem::getTourPlanInfo(const std::string& id, Protocol::ZLProtoTourPlanInfo& plan) {
	Protocol::ZLProtoString body = idBody(id);
	return fetch(Topics::tourPlanInfo, &body, plan);
}

ErrorInfo SdkSystem::submitTourPlan(const Protocol::ZLProtoTourPlanInfo& plan, const TourPlanCallback& callback,
									KvoUserdata* userdata, uint32_t timeoutMs) {
	return fetchAsync<Protocol::ZLProtoTourPlanInfo>(Topics::submitTourPlan, &plan, callback, userdata, timeoutMs);
}

ErrorInfo SdkSystem::login(const std::string& userName, const std::string& password, const std::string& text,
						   int32_t openType, const LoginCallback& callback, KvoUserdata* userdata, uint32_t timeoutMs) {
	Protocol::ZLProtosNewSystemInfo body;
	body.userName = userName;
	body.password = password;
	body.text2 = text;
	body.text5 = std::to_string(openType);
	return fetchAsync<Protocol::ZLProtoLoginResponse>(Topics::login, &body, callback, userdata, timeoutMs);
}

ErrorInfo SdkSystem::getMQConnectionClient(std::shared_ptr<MQ::ZLMQConnectionClient>& client) {
	client = currentClient();
	return client ? ErrorInfo() : closedError();
}

ErrorInfo SdkSystem::getDispatcher(std::shared_ptr<MQ::ZLDispatcher>& dispatcher) {
	// The client is itself a dispatcher, so this is the same object that getMQConnectionClient
	// gives, seen through its base type.
	dispatcher = currentClient();
	return dispatcher ? ErrorInfo() : closedError();
}

ErrorInfo SdkSystem::getMuralonDetails(Protocol::ZLProtoMuralonDetails& details) {
	return fetch(Topics::muralonDetails, nullptr, details);
}

ErrorInfo SdkSystem::asyncGetMuralonDetails(const DetailsCallback& callback, KvoUserdata* userdata,
											uint32_t timeoutMs) {
	return fetchAsync<Protocol::ZLProtoMuralonDetails>(Topics::muralonDetails, nullptr, callback, userdata, timeoutMs);
}

ErrorInfo SdkSystem::setMuralonChangedCallback(const ChangedCallback& callback, KvoUserdata* userdata) {
	std::lock_guard<std::mutex> lock(mutex_);
	// Refused after close(), which cleared the callback under this same mutex, so no registration
	// can slip in behind it.
	if (!client_) return closedError();
	changedCallback_ = callback;
	changedUserdata_ = userdata;
	return ErrorInfo();
}

ErrorInfo SdkSystem::asyncGetMuralonDetail(const std::string& wallId, const DetailCallback& callback,
										   KvoUserdata* userdata, uint32_t timeoutMs) {
	Protocol::ZLProtoString body = idBody(wallId);
	return fetchAsync<Protocol::ZLProtoMuralonDetail>(Topics::muralonDetail, &body, callback, userdata, timeoutMs);
}

ErrorInfo SdkSystem::getMuralonDetail(const std::string& wallId, Protocol::ZLProtoMuralonDetail& detail) {
	Protocol::ZLProtoString body = idBody(wallId);
	return fetch(Topics::muralonDetail, &body, detail);
}

// Sends no request of its own kind: it fetches the whole wall record and keeps just the screens.
ErrorInfo SdkSystem::getVirtualScreens(const std::string& wallId, Protocol::ZLProtoMuralonVirtualScreens& screens) {
	Protocol::ZLProtoMuralonDetail detail;
	ErrorInfo result = getMuralonDetail(wallId, detail);
	if (!result) screens = detail.info.screens;
	return result;
}

ErrorInfo SdkSystem::asyncGetVirtualScreen(const std::string& screenId, const VirtualScreenCallback& callback,
										   KvoUserdata* userdata, uint32_t timeoutMs) {
	std::shared_ptr<SdkCore> core = core_;
	std::shared_ptr<MQ::ZLMQConnectionClient> client = currentClient();
	// On the heap because the second request uses the same body, and it is sent from the first
	// one's callback, when this function may have returned.
	auto body = std::make_shared<Protocol::ZLProtoString>(idBody(screenId));
	// steady_clock does not jump when the system time is set, so the time spent cannot come out
	// negative.
	auto started = std::chrono::steady_clock::now();
	auto finish = [core, callback, userdata](const ErrorInfo& result, const Protocol::ZLProtoVirtualScreenInfo& screen,
											 const Protocol::ZLProtoMuralonDetailInfo& wall) {
		core->callbacks().post([callback, result, screen, wall, userdata]() { callback(result, screen, wall, userdata); });
	};
	if (!client) {
		finish(closedError(), Protocol::ZLProtoVirtualScreenInfo(), Protocol::ZLProtoMuralonDetailInfo());
		return ErrorInfo();
	}
	// The screen first, then its wall's record, both within the one time-out.
	sendRequest(client, Topics::virtualScreen, body.get(), timeoutMs,
				[client, body, started, timeoutMs, finish](const ErrorInfo& result,
														   const std::shared_ptr<MQ::Message>& response) {
					Protocol::ZLProtoVirtualScreenInfo screen;
					ErrorInfo outcome = result ? result : parseAnswer(response, &screen);
					auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
					// Without this check the subtraction below would wrap: 5200 ms spent of 5000
					// would leave 4294967096 ms. An answer after 1200 ms leaves 3800 ms for the
					// wall.
					if (!outcome && spent.count() >= static_cast<int64_t>(timeoutMs))
						outcome = ErrorInfo(MQ::MQError_Timeout, "no answer from the server");
					if (outcome) {
						finish(outcome, Protocol::ZLProtoVirtualScreenInfo(), Protocol::ZLProtoMuralonDetailInfo());
						return;
					}
					uint32_t left = timeoutMs - static_cast<uint32_t>(spent.count());
					sendRequest(client, Topics::virtualScreenWall, body.get(), left,
								[screen, finish](const ErrorInfo& wallResult, const std::shared_ptr<MQ::Message>& wallResponse) {
									Protocol::ZLProtoMuralonDetailInfo wall;
									ErrorInfo wallOutcome = wallResult ? wallResult : parseAnswer(wallResponse, &wall);
									// A failed second request drops the screen as well, so the
									// callback does not get a screen without its wall.
									finish(wallOutcome, wallOutcome ? Protocol::ZLProtoVirtualScreenInfo() : screen, wall);
								});
				});
	return ErrorInfo();
}

ErrorInfo SdkSystem::getVirtualScreen(const std::string& screenId, Protocol::ZLProtoVirtualScreenInfo& screen,
									  Protocol::ZLProtoMuralonDetailInfo& wall) {
	std::shared_ptr<MQ::ZLMQConnectionClient> client = currentClient();
	if (!client) return closedError();
	Protocol::ZLProtoString body = idBody(screenId);
	uint32_t timeoutMs = requestTimeoutMs();
	auto started = std::chrono::steady_clock::now();
	// Both answers are held back until the second succeeds, so a failure leaves screen and wall
	// untouched.
	Protocol::ZLProtoVirtualScreenInfo screenAnswer;
	ErrorInfo result = requestAndWait(client, Topics::virtualScreen, &body, timeoutMs, &screenAnswer);
	if (result) return result;
	auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
	// requestAndWait may use its grace on top of the time-out, so even a successful first answer
	// can arrive with nothing left for the second.
	if (spent.count() >= static_cast<int64_t>(timeoutMs)) return ErrorInfo(MQ::MQError_Timeout, "no answer from the server");
	Protocol::ZLProtoMuralonDetailInfo wallAnswer;
	result = requestAndWait(client, Topics::virtualScreenWall, &body, timeoutMs - static_cast<uint32_t>(spent.count()),
							&wallAnswer);
	if (result) return result;
	screen = screenAnswer;
	wall = wallAnswer;
	return ErrorInfo();
}

}  // namespace Kvo
}  // namespace Zelmora
