#include "KvoSDK/CameraRecordExtInfos.h"
#include "KvoSDK/CameraRecordInfos.h"
#include "KvoSDK/HostResourceAnalysis.h"

namespace Zelmora {
namespace Kvo {

// The records carry no SDK state here: the handle is 0 and nothing is released.
CameraRecordInfos::CameraRecordInfos() : handle(0) {}
CameraRecordInfos::~CameraRecordInfos() {}
bool CameraRecordInfos::checkExist(const std::string&, uint64_t) const { return false; }

CameraRecordExtInfos::CameraRecordExtInfos() : handle(0) {}
CameraRecordExtInfos::~CameraRecordExtInfos() {}

HostResourceAnalysis::HostResourceAnalysis() : handle(0) {}
HostResourceAnalysis::~HostResourceAnalysis() {}

}  // namespace Kvo
}  // namespace Zelmora
