// Server-system interface: windows of the walls (not a base of kvoSystem). This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemMuralonWindow {
public:
	virtual ~ISystemMuralonWindow() = 0;
};

inline ISystemMuralonWindow::~ISystemMuralonWindow() {}

}  // namespace Kvo
}  // namespace Zelmora
