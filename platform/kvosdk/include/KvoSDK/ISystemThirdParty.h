// Server-system interface: external systems. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemThirdParty {
public:
	virtual ~ISystemThirdParty() = 0;
};

inline ISystemThirdParty::~ISystemThirdParty() {}

}  // namespace Kvo
}  // namespace Zelmora
