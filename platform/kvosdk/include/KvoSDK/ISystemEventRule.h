// Server-system interface: event rules. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemEventRule {
public:
	virtual ~ISystemEventRule() = 0;
};

inline ISystemEventRule::~ISystemEventRule() {}

}  // namespace Kvo
}  // namespace Zelmora
