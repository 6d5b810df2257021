#include "ObjSingleWorker.h"

#include <exception>

#include "Base/Guard.h"
#include "Base/Log.h"

namespace Zelmora {
namespace Extegra {

using Public::Network::IOWorker;
using Public::Plinth::Guard;

ObjSingleWorker::ObjSingleWorker(const std::shared_ptr<IOWorker>& pool) : pool_(pool) {}

ObjSingleWorker::~ObjSingleWorker() {}

void ObjSingleWorker::postJob(const std::shared_ptr<ObjSingleWorkerObject>& owner, const Job& job, const Failure& failed) {
	std::shared_ptr<FunctionParam> param = std::make_shared<FunctionParam>();
	param->owner = owner;
	param->job = job;
	param->failed = failed;
	Guard guard(&mutex_);
	jobs_.push_back(param);
	if (jobs_.size() == 1) postFrontLocked();
}

size_t ObjSingleWorker::pendingCount() {
	Guard guard(&mutex_);
	return jobs_.size();
}

void ObjSingleWorker::postFrontLocked() {
	if (!pool_) return;
	// Bound weakly: an event that arrives after the queue is gone calls nothing.
	IOWorker::EventCallback callback(&ObjSingleWorker::onWorkerEvent, std::weak_ptr<ObjSingleWorker>(shared_from_this()));
	pool_->postEvent(callback, jobs_.front());
}

void ObjSingleWorker::onWorkerEvent(const std::shared_ptr<IOWorker::EventParam>& param) {
	std::shared_ptr<FunctionParam> current = std::dynamic_pointer_cast<FunctionParam>(param);
	if (!current) return;
	// Held until the event ends, so the owner cannot die while its job runs; released
	// after the mutex, since the owner's destructor may drop this queue.
	std::shared_ptr<ObjSingleWorkerObject> owner = current->owner.lock();
	if (owner) runGuarded(*current);
	Guard guard(&mutex_);
	if (!jobs_.empty() && jobs_.front() == current) jobs_.pop_front();
	if (!jobs_.empty()) postFrontLocked();
}

void ObjSingleWorker::runGuarded(FunctionParam& param) {
	std::string what;
	try {
		param.job();
		return;
	} catch (const std::exception& error) {
		what = error.what();
	} catch (...) {
		what = "an exception of unknown type";
	}
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "ObjSingleWorker::onWorkerEvent", __LINE__,
							 "a job threw: %s", what);
	if (param.failed.empty()) return;
	// The queue must go on whatever the handler does.
	try {
		param.failed(what);
	} catch (...) {
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "ObjSingleWorker::onWorkerEvent", __LINE__,
								 "the failure handler of a job threw too");
	}
}

}  // namespace Extegra
}  // namespace Zelmora
