// The door adapter around a plug-in door: commands, state polls and name reads run as
// jobs on its service's serial queue (on the plug-in job pool), each with a 3000 ms
// time-out; a door that the plug-in cannot keep open for a time is closed by the
// adapter's tick. Always held by shared pointer (make it with std::make_shared).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ObjSingleWorker.h"
#include "ObjSingleWorkerObject.h"
#include "Plinth/Mutex.h"
#include "ThirdPartyObj_Door.h"
#include "ThirdPartyObj_Service.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyObj_DLL_Door : public ThirdPartyObj_Door,
							   public ObjSingleWorkerObject,
							   public std::enable_shared_from_this<ThirdPartyObj_DLL_Door> {
public:
	static constexpr uint32_t pluginTimeoutMs = 3000;
	static constexpr uint64_t nameRefreshMs = 60000;
	// The mode handed to the plug-in's openFor.
	static constexpr uint32_t openForMode = 3;

	// nowMs: the millisecond clock (empty: Time::getCurrentMilliSecond).
	ThirdPartyObj_DLL_Door(const std::shared_ptr<ObjSingleWorker>& worker,
						   const std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyDoor>& door,
						   const ThirdPartyObj_Service::NowMs& nowMs = ThirdPartyObj_Service::NowMs());
	~ThirdPartyObj_DLL_Door() override;

	std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyDoor> getDoor() override;
	// Asks the plug-in on the calling thread.
	std::string getId() override;
	bool isOpen() override;
	bool getStatus() override;
	std::string getName() override;
	Public::Plinth::ErrorInfo control(const Protocol::ZLProtoThirdDoorControlInfo& command,
									  const Completion& completion) override;
	void onTick() override;

private:
	struct KeepOpenObj {
		uint64_t startTime = 0;
		uint32_t seconds = 0;
	};

	uint64_t now() const;
	void runControl(const Protocol::ZLProtoThirdDoorControlInfo& command, const Completion& completion);
	void runAutoClose();
	void runStatus();
	void runName();
	void checkKeepOpen();
	void pollStatus();
	void refreshName();

	Public::Plinth::Mutex mutex_;
	std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyDoor> door_;
	std::atomic<bool> status_{false};
	std::atomic<bool> open_{false};
	std::atomic_flag statusPending_ = ATOMIC_FLAG_INIT;
	std::string name_;
	uint64_t nameTime_ = 0;
	std::atomic<bool> namePending_{false};
	std::shared_ptr<KeepOpenObj> keepOpen_;
	std::shared_ptr<ObjSingleWorker> worker_;
	ThirdPartyObj_Service::NowMs nowMs_;
};

}  // namespace Extegra
}  // namespace Zelmora
