// Server-system interface: device compatibility. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class IDeviceCompatibility {
public:
	virtual ~IDeviceCompatibility() = 0;
};

inline IDeviceCompatibility::~IDeviceCompatibility() {}

}  // namespace Kvo
}  // namespace Zelmora
