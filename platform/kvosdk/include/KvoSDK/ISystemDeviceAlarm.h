// Server-system interface: device alarms. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemDeviceAlarm {
public:
	virtual ~ISystemDeviceAlarm() = 0;
};

inline ISystemDeviceAlarm::~ISystemDeviceAlarm() {}

}  // namespace Kvo
}  // namespace Zelmora
