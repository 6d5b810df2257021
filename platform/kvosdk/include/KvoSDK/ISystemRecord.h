// Server-system interface: recordings. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemRecord {
public:
	virtual ~ISystemRecord() = 0;
};

inline ISystemRecord::~ISystemRecord() {}

}  // namespace Kvo
}  // namespace Zelmora
