/*
 * Supervises service adapters it does not own. A tick turns the weak pointers into strong ones
 * under the mutex, drops the dead entries, then ticks the adapters with the mutex free.
 */
#include "ThirdPartyObj_Factory.h"

#include "Base/Guard.h"
#include "Base/Log.h"

namespace Zelmora {
namespace Extegra {

using Public::Plinth::Guard;
using Public::Plinth::Timer;

ThirdPartyObj_Factory::ThirdPartyObj_Factory() : timer_(std::make_shared<Timer>("ThirdPartyObj_Factory")) {
	if (!timer_->start(Timer::Proc(&ThirdPartyObj_Factory::onTimerProc, this), 0, tickPeriodMs, 0))
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "ThirdPartyObj_Factory", __LINE__,
								 "the tick timer did not start: services will not be supervised");
}

ThirdPartyObj_Factory::~ThirdPartyObj_Factory() {
	// The wait comes before the lock: a running tick needs mutex_ to finish, so waiting with it
	// held would deadlock.
	stopTimer();
	Guard guard(&mutex_);
	services_.clear();
}

void ThirdPartyObj_Factory::stopTimer() { timer_->stopAndWait(); }

void ThirdPartyObj_Factory::onTimerProc(unsigned long param) {
	(void)param;
	// These strong references keep the adapters alive through the pass, even if their owners let
	// go meanwhile.
	std::map<std::string, std::shared_ptr<ThirdPartyObj_Service>> live;
	{
		Guard guard(&mutex_);
		for (auto it = services_.begin(); it != services_.end();) {
			if (std::shared_ptr<ThirdPartyObj_Service> service = it->second.lock()) {
				live[it->first] = service;
				++it;
			} else {
				it = services_.erase(it);
			}
		}
	}
	for (auto& entry : live) {
		if (!entry.second->isProvisional()) entry.second->onTick();
	}
	// An adapter whose last owner let go during the pass is destroyed here.
}

}  // namespace Extegra
}  // namespace Zelmora
