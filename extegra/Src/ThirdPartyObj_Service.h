// An external service as Extegra sees it: its record, its logins and its doors.
// Callable from any thread; results of logins arrive on the plug-in job pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Base/Function.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Mutex.h"
#include "Protocol/ThirdPartyStructures.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyObj_Door;

class ThirdPartyObj_Service {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&)> Completion;
	typedef std::map<std::string, std::shared_ptr<ThirdPartyObj_Door>> DoorMap;
	// A millisecond clock; only differences count.
	typedef Public::Plinth::Function<uint64_t (*)()> NowMs;

	ThirdPartyObj_Service(const Protocol::ZLProtoThirdPartyServiceInfo& info, bool provisional)
		: info_(info), provisional_(provisional) {}
	virtual ~ThirdPartyObj_Service() {}

	// A copy of the record as this adapter knows it (online included).
	virtual Protocol::ZLProtoThirdPartyServiceInfo getInfo();
	// Takes a changed record over on the service's queue; always success.
	virtual Public::Plinth::ErrorInfo updateInfo(const Protocol::ZLProtoThirdPartyServiceInfo& info) = 0;
	// Queues a login with the record's address and credentials; success at once, the
	// completion gets the plug-in's result on the job pool.
	virtual Public::Plinth::ErrorInfo login(const Protocol::ZLProtoThirdPartyServiceInfo& info, const Completion& completion,
											uint32_t timeoutMs) = 0;
	virtual DoorMap getDoors() = 0;
	// The door adapter of that id, or empty.
	virtual std::shared_ptr<ThirdPartyObj_Door> findDoor(const std::string& doorId) = 0;
	// One pass of supervision: online poll, re-login, door refresh, door ticks.
	virtual void onTick() = 0;
	// Set for an adapter made for an update request until its first login succeeds.
	virtual bool isProvisional();

protected:
	// Guards info_; derived classes guard their own state with it too.
	Public::Plinth::Mutex mutex_;
	Protocol::ZLProtoThirdPartyServiceInfo info_;
	std::atomic<bool> provisional_;
};

}  // namespace Extegra
}  // namespace Zelmora
