// Server-system interface: fish-eye dewarping settings. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemFishEye {
public:
	virtual ~ISystemFishEye() = 0;
};

inline ISystemFishEye::~ISystemFishEye() {}

}  // namespace Kvo
}  // namespace Zelmora
