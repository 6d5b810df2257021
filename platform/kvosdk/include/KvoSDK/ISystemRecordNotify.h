// Receiver of recording notices. Its destructor is not virtual: it is never
// destroyed through this interface.
#pragma once

#include <string>

namespace Zelmora {
namespace Kvo {

class ISystemRecordNotify {
public:
	// A recording of the camera changed.
	virtual void onRecordChanged(const std::string& cameraId) = 0;

protected:
	~ISystemRecordNotify() {}
};

}  // namespace Kvo
}  // namespace Zelmora
