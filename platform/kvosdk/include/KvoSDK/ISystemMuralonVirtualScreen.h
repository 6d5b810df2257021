// Server-system interface: virtual screens of the walls (not a base of kvoSystem). This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemMuralonVirtualScreen {
public:
	virtual ~ISystemMuralonVirtualScreen() = 0;
};

inline ISystemMuralonVirtualScreen::~ISystemMuralonVirtualScreen() {}

}  // namespace Kvo
}  // namespace Zelmora
