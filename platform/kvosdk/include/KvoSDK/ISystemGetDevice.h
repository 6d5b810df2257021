// Server-system interface: device lookup. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemGetDevice {
public:
	virtual ~ISystemGetDevice() = 0;
};

inline ISystemGetDevice::~ISystemGetDevice() {}

}  // namespace Kvo
}  // namespace Zelmora
