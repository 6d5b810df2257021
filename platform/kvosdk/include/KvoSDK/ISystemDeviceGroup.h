// Server-system interface: device groups. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemDeviceGroup {
public:
	virtual ~ISystemDeviceGroup() = 0;
};

inline ISystemDeviceGroup::~ISystemDeviceGroup() {}

}  // namespace Kvo
}  // namespace Zelmora
