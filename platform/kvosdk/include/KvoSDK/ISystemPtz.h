// Server-system interface: pan-tilt-zoom control. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemPtz {
public:
	virtual ~ISystemPtz() = 0;
};

inline ISystemPtz::~ISystemPtz() {}

}  // namespace Kvo
}  // namespace Zelmora
