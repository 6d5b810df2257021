// Server-system interface: the server's logs. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemLog {
public:
	virtual ~ISystemLog() = 0;
};

inline ISystemLog::~ISystemLog() {}

}  // namespace Kvo
}  // namespace Zelmora
