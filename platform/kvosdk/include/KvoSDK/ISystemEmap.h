// Server-system interface: electronic maps. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemEmap {
public:
	virtual ~ISystemEmap() = 0;
};

inline ISystemEmap::~ISystemEmap() {}

}  // namespace Kvo
}  // namespace Zelmora
