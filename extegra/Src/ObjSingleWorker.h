// A serial job queue on a shared worker pool: its jobs run one at a time, in the order
// they were posted, on a pool thread; different queues run side by side. A job runs
// only while its owner (held weakly) lives; jobs still queued when the queue is gone
// never run. A job that throws is logged and the queue goes on with the next one.
// Always held by shared pointer (make it with std::make_shared).
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "Base/Function.h"
#include "ObjSingleWorkerObject.h"
#include "Plinth/Mutex.h"
#include "Plinth/Network/IOWorker.h"

namespace Zelmora {
namespace Extegra {

class ObjSingleWorker : public std::enable_shared_from_this<ObjSingleWorker> {
public:
	typedef Public::Plinth::Function<void (*)()> Job;
	// Called, on the job's thread, with the exception's text when the job threw.
	typedef Public::Plinth::Function<void (*)(const std::string&)> Failure;

	explicit ObjSingleWorker(const std::shared_ptr<Public::Network::IOWorker>& pool);
	virtual ~ObjSingleWorker();
	ObjSingleWorker(const ObjSingleWorker&) = delete;
	ObjSingleWorker& operator=(const ObjSingleWorker&) = delete;

	// Queues job for owner; callable from any thread, also from a job of this queue.
	// failed (may be empty) answers whoever waits on the job when it throws.
	void postJob(const std::shared_ptr<ObjSingleWorkerObject>& owner, const Job& job, const Failure& failed = Failure());

	// Jobs queued or running.
	size_t pendingCount();

private:
	struct FunctionParam : public Public::Network::IOWorker::EventParam {
		std::weak_ptr<ObjSingleWorkerObject> owner;
		Job job;
		Failure failed;
	};

	// Runs the job; an exception is logged and handed to the failure handler.
	static void runGuarded(FunctionParam& param);

	void onWorkerEvent(const std::shared_ptr<Public::Network::IOWorker::EventParam>& param);
	// Called with the mutex held and the list not empty.
	void postFrontLocked();

	std::shared_ptr<Public::Network::IOWorker> pool_;
	std::deque<std::shared_ptr<FunctionParam>> jobs_;
	Public::Plinth::Mutex mutex_;
};

}  // namespace Extegra
}  // namespace Zelmora
