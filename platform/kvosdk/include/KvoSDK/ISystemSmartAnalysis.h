// Server-system interface: smart video analysis of the server. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemSmartAnalysis {
public:
	virtual ~ISystemSmartAnalysis() = 0;
};

inline ISystemSmartAnalysis::~ISystemSmartAnalysis() {}

}  // namespace Kvo
}  // namespace Zelmora
