// The service adapter around a plug-in service: logins and record changes run as jobs
// on the service's own serial queue (shared with its doors); each tick polls the
// plug-in, logs in again with a growing back-off while it is offline and keeps one
// door adapter per plug-in door. Always held by shared pointer (std::make_shared).
#pragma once

#include <cstdint>
#include <memory>

#include "ObjSingleWorker.h"
#include "ObjSingleWorkerObject.h"
#include "Plinth/Network/IOWorker.h"
#include "ThirdPartyObj_Service.h"
#include "ThirdParty_Abstract/ThirdPartyService.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyObj_DLL_Service : public ThirdPartyObj_Service,
								  public ObjSingleWorkerObject,
								  public std::enable_shared_from_this<ThirdPartyObj_DLL_Service> {
public:
	// Time-out of the logins the adapter starts by itself.
	static constexpr uint32_t reloginTimeoutMs = 3000;
	// The first wait between re-login attempts; each later one is longer by the step.
	static constexpr uint64_t firstBackoffMs = 10000;
	static constexpr uint64_t backoffStepMs = 500;

	// nowMs: the millisecond clock (empty: Time::getCurrentMilliSecond), handed on to the doors.
	ThirdPartyObj_DLL_Service(const std::shared_ptr<Public::Network::IOWorker>& pool,
							  const Protocol::ZLProtoThirdPartyServiceInfo& info,
							  const std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyService>& service, bool provisional,
							  const NowMs& nowMs = NowMs());
	~ThirdPartyObj_DLL_Service() override;

	Public::Plinth::ErrorInfo updateInfo(const Protocol::ZLProtoThirdPartyServiceInfo& info) override;
	Public::Plinth::ErrorInfo login(const Protocol::ZLProtoThirdPartyServiceInfo& info, const Completion& completion,
									uint32_t timeoutMs) override;
	DoorMap getDoors() override;
	std::shared_ptr<ThirdPartyObj_Door> findDoor(const std::string& doorId) override;
	void onTick() override;

	// The wait after one of backoffMs before the next re-login attempt.
	static uint64_t nextBackoffMs(uint64_t backoffMs);

private:
	uint64_t now() const;
	void pollOnline();
	void refreshDoors();
	void runUpdate(const Protocol::ZLProtoThirdPartyServiceInfo& info);
	void runLogin(const Protocol::ZLProtoThirdPartyServiceInfo& info, const Completion& completion, uint32_t timeoutMs);
	void runRelogin();

	std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyService> service_;
	DoorMap doors_;
	bool loginPending_ = false;
	uint64_t nextLoginTime_ = 0;
	uint64_t loginBackoff_ = 0;
	std::shared_ptr<ObjSingleWorker> worker_;
	NowMs nowMs_;
};

}  // namespace Extegra
}  // namespace Zelmora
