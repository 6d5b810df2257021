// Server-system interface: the dashboard. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemDashboard {
public:
	virtual ~ISystemDashboard() = 0;
};

inline ISystemDashboard::~ISystemDashboard() {}

}  // namespace Kvo
}  // namespace Zelmora
