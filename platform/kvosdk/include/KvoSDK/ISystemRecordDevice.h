// Server-system interface: devices that record. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemRecordDevice {
public:
	virtual ~ISystemRecordDevice() = 0;
};

inline ISystemRecordDevice::~ISystemRecordDevice() {}

}  // namespace Kvo
}  // namespace Zelmora
