/*
 * Keeps a map from service id to info and adapter, which pool, update, query and delete messages
 * read or change. A pool brings the map in line with its list at once, while an update first logs
 * in through a new adapter and is stored only by onLoginResult. Until then it waits in pending_,
 * where a later delete or pool can mark it superseded. The manager's mutex guards the map, the
 * pending list and those marks. Each pending request has its own mutex too, and a thread that
 * needs both takes the request's first.
 */
#include "Manager_ThirdPartyService.h"

#include <set>

#include "Base/Guard.h"
#include "Base/Log.h"
#include "Plinth/Guid.h"
#include "ZLMQ/Connection.h"

namespace Zelmora {
namespace Extegra {

using MQ::Message;
using Protocol::ZLProtoString;
using Protocol::ZLProtoThirdPartyServiceInfo;
using Protocol::ZLProtoThirdPartyServiceInfos;
using Public::Plinth::ErrorInfo;
using Public::Plinth::Guard;
using Public::Plinth::LOG_Level_ERROR;
using Public::Plinth::LOG_Level_INFO;
using Public::Plinth::logPrint;
using Public::Plinth::Timer;

namespace {

const char poolTopic[] = "topic_thirdparty_poolservices";
const char updateTopic[] = "topic_thirdparty_updateservice";
const char queryTopic[] = "topic_thirdparty_queryservices";
const char deleteTopic[] = "topic_thirdparty_deleteservice";

std::shared_ptr<Message> unparsed(const std::shared_ptr<Message>& request) {
	logPrint(LOG_Level_ERROR, __FILE__, "Manager_ThirdPartyService", __LINE__, "request on %s: the body did not parse",
			 request->topic());
	return request->buildResponse(ErrorInfo(Manager_ThirdPartyService::errorUnparsedBody), nullptr);
}

}  // namespace

void Manager_ThirdPartyService::TryLoginServer::setBuilder(const Builder& builder) {
	Guard guard(&mutex_);
	builder_ = builder;
}

// The request's mutex is held through building and pushing the answer, so detach cannot cut in
// halfway. finished is set even when no answer was built, because the clean-up timer removes only
// finished requests.
void Manager_ThirdPartyService::TryLoginServer::onLoginFinished(const ErrorInfo& result) {
	Guard guard(&mutex_);
	if (!builder_.empty() && request) {
		std::shared_ptr<Message> answer = builder_(result, this);
		std::shared_ptr<MQ::Connection> connection = request->connection();
		if (answer && connection) connection->pushMessageResponse(answer);
	}
	finished = true;
}

// Waits for an onLoginFinished that is already running; one that starts later finds no builder and
// does not call the manager. Do not call this with the manager's mutex held: the running login may
// be waiting for that mutex in onLoginResult, and both threads would hang.
void Manager_ThirdPartyService::TryLoginServer::detach() {
	Guard guard(&mutex_);
	builder_ = Builder();
	// The login job holds this request and the request held the adapter, whose queue
	// holds the job: letting go of the adapter breaks that ring.
	service.reset();
}

Manager_ThirdPartyService::~Manager_ThirdPartyService() {
	stop();
	std::list<std::shared_ptr<TryLoginServer>> pending;
	{
		// Only the copy is made under the lock; detach runs after its release to keep the lock
		// order.
		Guard guard(&mutex_);
		pending = pending_;
	}
	// The builders point at this manager; a login that ends later must not reach it.
	for (const std::shared_ptr<TryLoginServer>& request : pending) request->detach();
}

// The timer runs before the first topic is subscribed, so updates are cleaned up from the start.
// When a later step fails, the timer and the topics subscribed so far stay until stop or the
// destructor.
ErrorInfo Manager_ThirdPartyService::start(const std::shared_ptr<void>& unused,
										   const std::shared_ptr<MQ::ZLMQConnectionClient>& client,
										   const std::shared_ptr<ThirdPartyManager>& thirdPartyManager) {
	(void)unused;
	if (!client || !thirdPartyManager) return ErrorInfo(Public::Plinth::Error_Code_Fail, "no client or plug-in manager");
	client_ = client;
	thirdPartyManager_ = thirdPartyManager;
	timer_ = std::make_shared<Timer>("ServiceManager");
	if (!timer_->start(Timer::Proc(&Manager_ThirdPartyService::onTimerProc, this), 0, cleanupPeriodMs, 0))
		return ErrorInfo(Public::Plinth::Error_Code_Fail, "the clean-up timer did not start");
	const std::pair<const char*, std::shared_ptr<Message> (Manager_ThirdPartyService::*)(const std::shared_ptr<Message>&)>
		topics[] = {{poolTopic, &Manager_ThirdPartyService::onMQPoolServices},
					{updateTopic, &Manager_ThirdPartyService::onMQUpdateService},
					{queryTopic, &Manager_ThirdPartyService::onMQQueryServices},
					{deleteTopic, &Manager_ThirdPartyService::onMQDeleteService}};
	for (const auto& topic : topics) {
		ErrorInfo result = client_->subscribe(topic.first, this, topic.second);
		if (result) return result;
	}
	return ErrorInfo();
}

// Waits for a running onTimerProc, which uses this manager, before the timer is let go. A second
// call skips the timer and only unsubscribes again.
ErrorInfo Manager_ThirdPartyService::stop() {
	if (timer_) {
		timer_->stopAndWait();
		timer_.reset();
	}
	if (client_) client_->unsubcribe(this);
	return ErrorInfo();
}

// Empty both for an unknown id and for a record whose adapter could not be created. The returned
// pointer keeps the adapter alive even if the record is removed meanwhile.
std::shared_ptr<ThirdPartyObj_Service> Manager_ThirdPartyService::findService(const std::string& id) {
	Guard guard(&mutex_);
	auto found = records_.find(id);
	return found == records_.end() ? std::shared_ptr<ThirdPartyObj_Service>() : found->second->service;
}

size_t Manager_ThirdPartyService::pendingUpdates() {
	Guard guard(&mutex_);
	return pending_.size();
}

// Makes the map match the list under one lock, so other handlers see either the old set or the new
// one. With A and B stored and a pool of B and C, B's adapter gets the new info, C is created and
// A is erased.
std::shared_ptr<Message> Manager_ThirdPartyService::onMQPoolServices(const std::shared_ptr<Message>& request) {
	ZLProtoThirdPartyServiceInfos body;
	if (!request->parseBody(&body, false)) return unparsed(request);
	Guard guard(&mutex_);
	std::set<std::string> seen;
	for (const ZLProtoThirdPartyServiceInfo& item : body.infos) {
		seen.insert(item.id);
		// For a new id the index operator inserts an empty pointer, which is filled in place
		// through the reference. An id listed twice finds its record the second time and is not
		// created again.
		std::shared_ptr<ThirdPartyServiceInfo>& record = records_[item.id];
		if (!record) {
			record = std::make_shared<ThirdPartyServiceInfo>();
			record->info = item;
			record->service = thirdPartyManager_->create(item, false);
			if (!record->service)
				logPrint(LOG_Level_ERROR, __FILE__, "Manager_ThirdPartyService::onMQPoolServices", __LINE__,
						 "service %s of type %d: no adapter", item.id, item.type);
		}
		if (record->service) record->service->updateInfo(item);
	}
	for (auto it = records_.begin(); it != records_.end();) {
		if (seen.count(it->first) == 0)
			it = records_.erase(it);
		else
			++it;
	}
	// Without this mark, an update still logging in would put back a service the pool has just
	// dropped.
	for (const std::shared_ptr<TryLoginServer>& waiting : pending_)
		if (seen.count(waiting->info.id) == 0) waiting->superseded = true;
	// The server expects no answer to a pool.
	return std::shared_ptr<Message>();
}

// Returns an error at once if the login cannot be started; otherwise returns empty, and the answer
// follows from onLoginFinished.
std::shared_ptr<Message> Manager_ThirdPartyService::onMQUpdateService(const std::shared_ptr<Message>& request) {
	ZLProtoThirdPartyServiceInfo info;
	if (!request->parseBody(&info, false)) return unparsed(request);
	std::shared_ptr<TryLoginServer> pending = std::make_shared<TryLoginServer>();
	pending->info = info;
	pending->request = request;
	// A service sent without an id gets a new one here, and the sender learns it from the info in
	// the success answer.
	if (pending->info.id.empty()) pending->info.id = Public::Plinth::Guid::createGuid().getStringStream();
	pending->setBuilder(TryLoginServer::Builder(&Manager_ThirdPartyService::onLoginResult, this));

	pending->service = thirdPartyManager_->create(pending->info, true);
	if (!pending->service) {
		logPrint(LOG_Level_ERROR, __FILE__, "Manager_ThirdPartyService::onMQUpdateService", __LINE__,
				 "service %s of type %d: no adapter", pending->info.id, pending->info.type);
		return request->buildResponse(ErrorInfo(errorNoAdapter), nullptr);
	}
	// Accepted before its login is queued: a delete or pool that takes the mutex from
	// now on comes after this update and wins over it.
	{
		Guard guard(&mutex_);
		pending_.push_back(pending);
	}
	// A request without a positive timeout uses the connection's default: 3000 stays 3000, 0
	// becomes defaultTimeoutMs.
	int timeoutMs = request->timeout() > 0 ? request->timeout() : MQ::Connection::defaultTimeoutMs;
	ErrorInfo queued = pending->service->login(
		pending->info, ThirdPartyObj_Service::Completion(&TryLoginServer::onLoginFinished, pending), static_cast<uint32_t>(timeoutMs));
	// No login is under way to set finished, so the timer would never drop this request; it is
	// taken out here.
	if (queued) {
		Guard guard(&mutex_);
		pending_.remove(pending);
		return request->buildResponse(queued, nullptr);
	}
	return std::shared_ptr<Message>();
}

// Runs inside onLoginFinished with the request's mutex held, and returns the answer for it to
// push. A failed login leaves a record already stored under that id untouched.
std::shared_ptr<Message> Manager_ThirdPartyService::onLoginResult(const ErrorInfo& result, TryLoginServer* pending) {
	if (result) {
		logPrint(LOG_Level_ERROR, __FILE__, "Manager_ThirdPartyService::onLoginResult", __LINE__,
				 "service %s at %s:%d: login failed with %d", pending->info.id, pending->info.address, pending->info.port,
				 static_cast<int>(result.errorCode()));
		return pending->request->buildResponse(result, nullptr);
	}
	pending->info.online = true;
	std::shared_ptr<ThirdPartyServiceInfo> record = std::make_shared<ThirdPartyServiceInfo>();
	record->info = pending->info;
	record->service = pending->service;
	// Holds the old record beyond the locked block, so its adapter is not destroyed while the
	// mutex is held.
	std::shared_ptr<ThirdPartyServiceInfo> replaced;
	{
		Guard guard(&mutex_);
		// The check and the store share one lock. A delete therefore either comes first and sets
		// the mark, or comes later and finds the record in the map.
		if (pending->superseded) {
			logPrint(LOG_Level_ERROR, __FILE__, "Manager_ThirdPartyService::onLoginResult", __LINE__,
					 "service %s: a later delete or pool took it away during the update's login; not stored", pending->info.id);
			return pending->request->buildResponse(ErrorInfo(errorSuperseded), nullptr);
		}
		std::shared_ptr<ThirdPartyServiceInfo>& slot = records_[record->info.id];
		replaced = slot;
		slot = record;
	}
	logPrint(LOG_Level_INFO, __FILE__, "Manager_ThirdPartyService::onLoginResult", __LINE__, "service %s at %s:%d logged in",
			 record->info.id, record->info.address, record->info.port);
	return pending->request->buildResponse(ErrorInfo(), &record->info);
}

std::shared_ptr<Message> Manager_ThirdPartyService::onMQQueryServices(const std::shared_ptr<Message>& request) {
	std::map<std::string, std::shared_ptr<ThirdPartyServiceInfo>> records;
	{
		// Copying the pointers lets the adapters be asked for their info without holding up the
		// other handlers. A record without an adapter answers with its stored info.
		Guard guard(&mutex_);
		records = records_;
	}
	ZLProtoThirdPartyServiceInfos body;
	for (const auto& entry : records)
		body.infos.push_back(entry.second->service ? entry.second->service->getInfo() : entry.second->info);
	return request->buildResponse(ErrorInfo(), &body);
}

// Deleting an unknown id also succeeds. Pending updates are marked even when no record is found,
// since the first update of a new service has none until its login ends.
std::shared_ptr<Message> Manager_ThirdPartyService::onMQDeleteService(const std::shared_ptr<Message>& request) {
	ZLProtoString id;
	if (!request->parseBody(&id, false)) return unparsed(request);
	std::shared_ptr<ThirdPartyServiceInfo> removed;
	{
		Guard guard(&mutex_);
		auto found = records_.find(id.value);
		if (found != records_.end()) {
			removed = found->second;
			records_.erase(found);
		}
		supersedePendingLocked(id.value);
	}
	return request->buildResponse(ErrorInfo(), nullptr);
}

// Marks the requests and leaves them in the list: their logins still run, and each sender still
// gets its answer.
void Manager_ThirdPartyService::supersedePendingLocked(const std::string& id) {
	for (const std::shared_ptr<TryLoginServer>& waiting : pending_)
		if (waiting->info.id == id) waiting->superseded = true;
}

void Manager_ThirdPartyService::onTimerProc(unsigned long param) {
	(void)param;
	// With a second reference held here, taking a request out of pending_ does not destroy it
	// under the mutex. Unfinished requests stay in the list for a later tick.
	std::list<std::shared_ptr<TryLoginServer>> copy;
	{
		Guard guard(&mutex_);
		copy = pending_;
	}
	{
		Guard guard(&mutex_);
		pending_.remove_if([](const std::shared_ptr<TryLoginServer>& request) { return request->finished.load(); });
	}
	// Finished requests, and adapters only they held, are destroyed here, outside the lock.
}

}  // namespace Extegra
}  // namespace Zelmora
