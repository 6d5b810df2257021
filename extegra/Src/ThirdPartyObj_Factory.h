// Makes one service adapter per service id and drives the live ones with a 1000 ms
// timer (on the timer's thread); it only observes them, their owners keep them alive.
// Destroying it stops the timer and waits for a running tick.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Plinth/Mutex.h"
#include "Plinth/Timer.h"
#include "Protocol/ThirdPartyStructures.h"
#include "ThirdPartyObj_Service.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyObj_Factory {
public:
	static constexpr uint32_t tickPeriodMs = 1000;

	ThirdPartyObj_Factory();
	virtual ~ThirdPartyObj_Factory();
	ThirdPartyObj_Factory(const ThirdPartyObj_Factory&) = delete;
	ThirdPartyObj_Factory& operator=(const ThirdPartyObj_Factory&) = delete;

	// The live adapter of the record's id, unchanged, or a new one made from the record.
	// Empty when no adapter can be made. Callable from any thread.
	virtual std::shared_ptr<ThirdPartyObj_Service> create(const Protocol::ZLProtoThirdPartyServiceInfo& info,
														  bool provisional) = 0;
	// One tick: forgets dead adapters, ticks the live ones that are not provisional.
	virtual void onTimerProc(unsigned long param);

protected:
	// Derived destructors call it first, so no tick runs into a half-destroyed object.
	void stopTimer();

	Public::Plinth::Mutex mutex_;
	std::map<std::string, std::weak_ptr<ThirdPartyObj_Service>> services_;

private:
	std::shared_ptr<Public::Plinth::Timer> timer_;
};

}  // namespace Extegra
}  // namespace Zelmora
