/*
 * Turns door commands and periodic ticks into jobs on the service's serial queue, where the timed
 * plug-in calls are made, and caches what they find. The getters for open state, status and name
 * read only that cache: atomics for the flags, mutex_ for the name and the keep-open record. A
 * command's result travels through its completion, while the tick queues due closes, state polls
 * and name reads.
 */
#include "ThirdPartyObj_DLL_Door.h"

#include "Base/Guard.h"
#include "Base/SystemTime.h"

namespace Zelmora {
namespace Extegra {

using Kvo::ThirdParty_Abstract::ThirdPartyDoor;
using Public::Plinth::ErrorInfo;
using Public::Plinth::Guard;
using Protocol::ZLProtoThirdDoorControlInfo;

namespace {

enum ControlType {
	ControlType_OpenFor = 1,
	ControlType_Open = 2,
	ControlType_Close = 3,
};

// The error code of openFor that makes runControl fall back to a plain open with a close timed by
// the tick.
const int openForUnsupported = -2;

}  // namespace

ThirdPartyObj_DLL_Door::ThirdPartyObj_DLL_Door(const std::shared_ptr<ObjSingleWorker>& worker,
											   const std::shared_ptr<ThirdPartyDoor>& door,
											   const ThirdPartyObj_Service::NowMs& nowMs)
	: door_(door), worker_(worker), nowMs_(nowMs) {}

ThirdPartyObj_DLL_Door::~ThirdPartyObj_DLL_Door() {}

uint64_t ThirdPartyObj_DLL_Door::now() const {
	return nowMs_.empty() ? Public::Plinth::Time::getCurrentMilliSecond() : nowMs_();
}

std::shared_ptr<ThirdPartyDoor> ThirdPartyObj_DLL_Door::getDoor() { return door_; }

std::string ThirdPartyObj_DLL_Door::getId() { return door_->getId(); }

bool ThirdPartyObj_DLL_Door::isOpen() { return open_.load(); }

bool ThirdPartyObj_DLL_Door::getStatus() { return status_.load(); }

std::string ThirdPartyObj_DLL_Door::getName() {
	Guard guard(&mutex_);
	return name_;
}

// Jobs capture this adapter by raw pointer: the queue runs a job only while its owner,
// this adapter, is alive and holds it for the length of the job.
ErrorInfo ThirdPartyObj_DLL_Door::control(const ZLProtoThirdDoorControlInfo& command, const Completion& completion) {
	ThirdPartyObj_DLL_Door* self = this;
	worker_->postJob(shared_from_this(),
					 ObjSingleWorker::Job([self, command, completion]() { self->runControl(command, completion); }),
					 ObjSingleWorker::Failure([completion](const std::string& what) {
						 if (!completion.empty()) completion(ErrorInfo(Public::Plinth::Error_Code_Fail, what));
					 }));
	// Success here means only that the job was queued; the plug-in's result goes to the
	// completion.
	return ErrorInfo();
}

void ThirdPartyObj_DLL_Door::runControl(const ZLProtoThirdDoorControlInfo& command, const Completion& completion) {
	ErrorInfo result;
	{
		// Every command cancels a pending automatic close.
		Guard guard(&mutex_);
		keepOpen_.reset();
	}
	// A negative time from the wire is no time at all, not four billion seconds.
	uint32_t seconds = command.keepOpenSeconds > 0 ? static_cast<uint32_t>(command.keepOpenSeconds) : 0;
	if (command.controlType == ControlType_Close) {
		result = door_->close(pluginTimeoutMs);
		if (!result) open_ = false;
	} else if (command.controlType == ControlType_Open || (command.controlType == ControlType_OpenFor && seconds == 0)) {
		// An open-for command without a positive time lands here too and leaves no automatic close
		// behind.
		result = door_->open(pluginTimeoutMs);
		if (!result) open_ = true;
	} else {
		result = door_->openFor(seconds, openForMode);
		if (result.errorCode() == openForUnsupported) {
			result = door_->open(pluginTimeoutMs);
			if (!result) {
				open_ = true;
				std::shared_ptr<KeepOpenObj> keepOpen = std::make_shared<KeepOpenObj>();
				// Taken after the open succeeded, so the time the plug-in needed does not shorten
				// the hold: 5 seconds from 100000 end at the first tick at or after 105000.
				keepOpen->startTime = now();
				keepOpen->seconds = seconds;
				Guard guard(&mutex_);
				keepOpen_ = keepOpen;
			}
		}
	}
	if (!completion.empty()) completion(result);
}

void ThirdPartyObj_DLL_Door::onTick() {
	checkKeepOpen();
	pollStatus();
	refreshName();
}

void ThirdPartyObj_DLL_Door::checkKeepOpen() {
	bool closeNow = false;
	{
		Guard guard(&mutex_);
		if (!keepOpen_) return;
		uint64_t current = now();
		// The first test keeps the unsigned subtraction from wrapping to a huge age when the clock
		// has stepped back.
		if (current > keepOpen_->startTime && current - keepOpen_->startTime >= uint64_t(keepOpen_->seconds) * 1000) {
			// Cleared under the same lock as the test, so one expiry queues one close.
			keepOpen_.reset();
			closeNow = true;
		}
	}
	if (!closeNow) return;
	ThirdPartyObj_DLL_Door* self = this;
	worker_->postJob(shared_from_this(), ObjSingleWorker::Job([self]() { self->runAutoClose(); }));
}

void ThirdPartyObj_DLL_Door::runAutoClose() {
	door_->close(pluginTimeoutMs);
	open_ = false;
}

void ThirdPartyObj_DLL_Door::pollStatus() {
	// The flag was already set if a poll is queued or running; skipping then keeps a slow plug-in
	// from piling up jobs.
	if (statusPending_.test_and_set()) return;
	ThirdPartyObj_DLL_Door* self = this;
	// The pending flags are cleared also when the plug-in throws, or no poll would follow.
	worker_->postJob(shared_from_this(), ObjSingleWorker::Job([self]() { self->runStatus(); }),
					 ObjSingleWorker::Failure([self](const std::string&) { self->statusPending_.clear(); }));
}

void ThirdPartyObj_DLL_Door::runStatus() {
	// Starting from the cached values means an output the plug-in leaves untouched changes
	// nothing.
	bool status = status_.load();
	bool open = open_.load();
	door_->getStatus(&status, &open, pluginTimeoutMs);
	status_ = status;
	open_ = open;
	statusPending_.clear();
}

void ThirdPartyObj_DLL_Door::refreshName() {
	bool queue = false;
	{
		uint64_t current = now();
		Guard guard(&mutex_);
		// Zero marks a name never asked for. After a read queued at 1000000 the next is due from
		// 1060001, and not while one is pending.
		if (!namePending_ && (nameTime_ == 0 || current - nameTime_ > nameRefreshMs)) {
			// Counted from queueing, so a failed read also waits out the full interval before the
			// next try.
			nameTime_ = current;
			namePending_ = true;
			queue = true;
		}
	}
	if (!queue) return;
	ThirdPartyObj_DLL_Door* self = this;
	worker_->postJob(shared_from_this(), ObjSingleWorker::Job([self]() { self->runName(); }),
					 ObjSingleWorker::Failure([self](const std::string&) { self->namePending_ = false; }));
}

void ThirdPartyObj_DLL_Door::runName() {
	std::string name;
	// Read into a local without the lock, so getName callers do not wait for the plug-in; on an
	// error the old name stays.
	ErrorInfo result = door_->getName(name, pluginTimeoutMs);
	if (!result) {
		Guard guard(&mutex_);
		name_ = name;
	}
	namePending_ = false;
}

}  // namespace Extegra
}  // namespace Zelmora
