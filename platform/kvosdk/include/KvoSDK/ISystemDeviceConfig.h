// Server-system interface: device configuration. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemDeviceConfig {
public:
	virtual ~ISystemDeviceConfig() = 0;
};

inline ISystemDeviceConfig::~ISystemDeviceConfig() {}

}  // namespace Kvo
}  // namespace Zelmora
