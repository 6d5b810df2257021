// Server-system interface: the server system as one object; the type under which a system is held. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemObject {
public:
	virtual ~ISystemObject() = 0;
};

inline ISystemObject::~ISystemObject() {}

}  // namespace Kvo
}  // namespace Zelmora
