// Recorded-video index of a camera, kept by the SDK behind a handle.
// Copies share the handle; the SDK creates these records, the wall client never does.
#pragma once

#include <cstdint>
#include <string>

namespace Zelmora {
namespace Kvo {

class CameraRecordInfos {
public:
	CameraRecordInfos();
	CameraRecordInfos(const CameraRecordInfos& other) : handle(other.handle) {}
	CameraRecordInfos& operator=(const CameraRecordInfos& other) {
		handle = other.handle;
		return *this;
	}
	~CameraRecordInfos();

	// True when the SDK holds the record id for the given time. This SDK keeps no
	// camera records, so it is always false.
	bool checkExist(const std::string& recordId, uint64_t timeMs) const;

private:
	uint32_t handle;
};

}  // namespace Kvo
}  // namespace Zelmora
