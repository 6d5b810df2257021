#include "ThirdPartyObj_DLL_Service.h"

#include "Base/Guard.h"
#include "Base/SystemTime.h"
#include "ThirdPartyObj_DLL_Door.h"
#include "ThirdParty_Abstract/ThirdPartyDoorService.h"

namespace Zelmora {
namespace Extegra {

using Kvo::ThirdParty_Abstract::ThirdPartyDoor;
using Kvo::ThirdParty_Abstract::ThirdPartyDoorService;
using Kvo::ThirdParty_Abstract::ThirdPartyService;
using Public::Plinth::ErrorInfo;
using Public::Plinth::Guard;
using Protocol::ZLProtoThirdPartyServiceInfo;

ThirdPartyObj_DLL_Service::ThirdPartyObj_DLL_Service(const std::shared_ptr<Public::Network::IOWorker>& pool,
													 const ZLProtoThirdPartyServiceInfo& info,
													 const std::shared_ptr<ThirdPartyService>& service, bool provisional,
													 const NowMs& nowMs)
	: ThirdPartyObj_Service(info, provisional),
	  service_(service),
	  worker_(std::make_shared<ObjSingleWorker>(pool)),
	  nowMs_(nowMs) {}

ThirdPartyObj_DLL_Service::~ThirdPartyObj_DLL_Service() {}

uint64_t ThirdPartyObj_DLL_Service::now() const {
	return nowMs_.empty() ? Public::Plinth::Time::getCurrentMilliSecond() : nowMs_();
}

uint64_t ThirdPartyObj_DLL_Service::nextBackoffMs(uint64_t backoffMs) {
	uint64_t next = backoffMs + backoffStepMs;
	return next < firstBackoffMs ? firstBackoffMs : next;
}

// Jobs capture this adapter by raw pointer: the queue runs a job only while its owner,
// this adapter, is alive and holds it for the length of the job.
ErrorInfo ThirdPartyObj_DLL_Service::updateInfo(const ZLProtoThirdPartyServiceInfo& info) {
	Guard guard(&mutex_);
	// online is this adapter's finding, not a setting: a record that differs only
	// there is the same record.
	ZLProtoThirdPartyServiceInfo compared = info;
	compared.online = info_.online;
	if (compared == info_) return ErrorInfo();
	ThirdPartyObj_DLL_Service* self = this;
	worker_->postJob(shared_from_this(), ObjSingleWorker::Job([self, info]() { self->runUpdate(info); }));
	return ErrorInfo();
}

void ThirdPartyObj_DLL_Service::runUpdate(const ZLProtoThirdPartyServiceInfo& info) {
	{
		Guard guard(&mutex_);
		bool online = info_.online;
		info_ = info;
		info_.online = online;
		nextLoginTime_ = 0;
		loginBackoff_ = 0;
	}
	// An offline service logs in at once with the new address and credentials.
	onTick();
}

ErrorInfo ThirdPartyObj_DLL_Service::login(const ZLProtoThirdPartyServiceInfo& info, const Completion& completion,
										   uint32_t timeoutMs) {
	ThirdPartyObj_DLL_Service* self = this;
	// A plug-in that throws still gets the waiting request answered.
	worker_->postJob(shared_from_this(),
					 ObjSingleWorker::Job([self, info, completion, timeoutMs]() { self->runLogin(info, completion, timeoutMs); }),
					 ObjSingleWorker::Failure([completion](const std::string& what) {
						 completion(ErrorInfo(Public::Plinth::Error_Code_Fail, what));
					 }));
	return ErrorInfo();
}

void ThirdPartyObj_DLL_Service::runLogin(const ZLProtoThirdPartyServiceInfo& info, const Completion& completion,
										 uint32_t timeoutMs) {
	ErrorInfo result = service_->login(info.address, info.port, info.user, info.password, timeoutMs);
	if (!result) {
		Guard guard(&mutex_);
		// An update reaches a live adapter only through its login: new credentials
		// start the re-login schedule afresh, as a changed record does.
		ZLProtoThirdPartyServiceInfo compared = info;
		compared.online = info_.online;
		if (compared != info_) {
			nextLoginTime_ = 0;
			loginBackoff_ = 0;
		}
		info_ = info;
		// The plug-in has just said so; the next poll keeps it up to date.
		info_.online = true;
		provisional_ = false;
	}
	completion(result);
}

ThirdPartyObj_Service::DoorMap ThirdPartyObj_DLL_Service::getDoors() {
	Guard guard(&mutex_);
	return doors_;
}

std::shared_ptr<ThirdPartyObj_Door> ThirdPartyObj_DLL_Service::findDoor(const std::string& doorId) {
	Guard guard(&mutex_);
	DoorMap::const_iterator found = doors_.find(doorId);
	return found == doors_.end() ? std::shared_ptr<ThirdPartyObj_Door>() : found->second;
}

void ThirdPartyObj_DLL_Service::onTick() {
	pollOnline();
	bool online = false;
	{
		Guard guard(&mutex_);
		online = info_.online;
	}
	if (online) refreshDoors();
	DoorMap doors = getDoors();
	for (DoorMap::value_type& door : doors) door.second->onTick();
}

void ThirdPartyObj_DLL_Service::pollOnline() {
	bool online = service_->isOnline();
	Guard guard(&mutex_);
	info_.online = online;
	if (online || loginPending_) return;
	uint64_t current = now();
	if (nextLoginTime_ != 0 && current < nextLoginTime_) return;
	loginBackoff_ = nextBackoffMs(loginBackoff_);
	nextLoginTime_ = current + loginBackoff_;
	loginPending_ = true;
	ThirdPartyObj_DLL_Service* self = this;
	// Without the reset a throwing login would stop every later attempt.
	worker_->postJob(shared_from_this(), ObjSingleWorker::Job([self]() { self->runRelogin(); }),
					 ObjSingleWorker::Failure([self](const std::string&) {
						 Guard failedGuard(&self->mutex_);
						 self->loginPending_ = false;
					 }));
}

void ThirdPartyObj_DLL_Service::runRelogin() {
	bool online = service_->isOnline();
	if (!online) {
		ZLProtoThirdPartyServiceInfo info = getInfo();
		// Retried by the schedule; the result itself tells nothing more than isOnline.
		service_->login(info.address, info.port, info.user, info.password, reloginTimeoutMs);
		Guard guard(&mutex_);
		info_.online = service_->isOnline();
		loginPending_ = false;
		return;
	}
	Guard guard(&mutex_);
	info_.online = online;
	loginPending_ = false;
}

void ThirdPartyObj_DLL_Service::refreshDoors() {
	std::shared_ptr<ThirdPartyDoorService> doorService = std::dynamic_pointer_cast<ThirdPartyDoorService>(service_);
	if (!doorService) return;
	ThirdPartyDoorService::DoorMap current = doorService->getDoors();
	Guard guard(&mutex_);
	for (const ThirdPartyDoorService::DoorMap::value_type& entry : current) {
		if (!entry.second) continue;
		DoorMap::iterator known = doors_.find(entry.first);
		if (known != doors_.end() && known->second->getDoor() == entry.second) continue;
		doors_[entry.first] = std::make_shared<ThirdPartyObj_DLL_Door>(worker_, entry.second, nowMs_);
	}
	for (DoorMap::iterator it = doors_.begin(); it != doors_.end();) {
		ThirdPartyDoorService::DoorMap::const_iterator reported = current.find(it->first);
		if (reported == current.end() || !reported->second)
			it = doors_.erase(it);
		else
			++it;
	}
}

}  // namespace Extegra
}  // namespace Zelmora
