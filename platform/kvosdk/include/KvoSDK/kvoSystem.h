// A server system opened by kvoSDK::openSystemByMQClient over one connection
// client. The SDK hands out its own concrete object behind a shared pointer; close
// releases what the SDK holds for it (further requests fail at once).
#pragma once

#include <cstdint>

#include "KvoSDK/ISystemDashboard.h"
#include "KvoSDK/ISystemDevice.h"
#include "KvoSDK/ISystemDeviceConfig.h"
#include "KvoSDK/ISystemEmap.h"
#include "KvoSDK/ISystemEventRule.h"
#include "KvoSDK/ISystemFishEye.h"
#include "KvoSDK/ISystemLog.h"
#include "KvoSDK/ISystemManager.h"
#include "KvoSDK/ISystemMuralonManager.h"
#include "KvoSDK/ISystemObject.h"
#include "KvoSDK/ISystemPlayer.h"
#include "KvoSDK/ISystemPtz.h"
#include "KvoSDK/ISystemResource.h"
#include "KvoSDK/ISystemSmartAnalysis.h"
#include "KvoSDK/ISystemStorage.h"
#include "KvoSDK/ISystemThirdParty.h"
#include "KvoSDK/ISystemUser.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Kvo {

class kvoSystem : public ISystemSmartAnalysis,
				  public ISystemDevice,
				  public ISystemPlayer,
				  public ISystemObject,
				  public ISystemDeviceConfig,
				  public ISystemEmap,
				  public ISystemEventRule,
				  public ISystemFishEye,
				  public ISystemResource,
				  public ISystemLog,
				  public ISystemPtz,
				  public ISystemStorage,
				  public ISystemUser,
				  public ISystemManager,
				  public ISystemDashboard,
				  public ISystemMuralonManager,
				  public ISystemThirdParty {
public:
	explicit kvoSystem(int) {}
	kvoSystem(const kvoSystem& other)
		: ISystemSmartAnalysis(other),
		  ISystemDevice(other),
		  ISystemPlayer(other),
		  ISystemObject(other),
		  ISystemDeviceConfig(other),
		  ISystemEmap(other),
		  ISystemEventRule(other),
		  ISystemFishEye(other),
		  ISystemResource(other),
		  ISystemLog(other),
		  ISystemPtz(other),
		  ISystemStorage(other),
		  ISystemUser(other),
		  ISystemManager(other),
		  ISystemDashboard(other),
		  ISystemMuralonManager(other),
		  ISystemThirdParty(other) {}
	~kvoSystem() override {}

	// Releases the system; safe to call more than once.
	virtual Public::Plinth::ErrorInfo close() = 0;
	// Longest wait of a synchronous request (default 5000 ms).
	virtual void setRequestTimeoutMs(uint32_t timeoutMs) = 0;
	virtual uint32_t requestTimeoutMs() const = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
