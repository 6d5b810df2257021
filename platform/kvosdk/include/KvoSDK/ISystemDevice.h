// Server-system interface: devices, composed of the interfaces below.
#pragma once

#include "KvoSDK/ISystemRecordDevice.h"
#include "KvoSDK/ISystemGetDevice.h"
#include "KvoSDK/IDeviceCompatibility.h"
#include "KvoSDK/ISystemDeviceGroup.h"
#include "KvoSDK/ISystemDeviceAlarm.h"

namespace Zelmora {
namespace Kvo {

class ISystemDevice : public ISystemRecordDevice,
					  public ISystemGetDevice,
					  public IDeviceCompatibility,
					  public ISystemDeviceGroup,
					  public ISystemDeviceAlarm {
public:
	virtual ~ISystemDevice() = 0;
};

inline ISystemDevice::~ISystemDevice() {}

}  // namespace Kvo
}  // namespace Zelmora
