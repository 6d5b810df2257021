// Extended recorded-video index of a camera, kept by the SDK behind a handle.
// Copies share the handle; the SDK creates these records, the wall client never does.
#pragma once

#include <cstdint>
#include <string>

namespace Zelmora {
namespace Kvo {

class CameraRecordExtInfos {
public:
	CameraRecordExtInfos();
	CameraRecordExtInfos(const CameraRecordExtInfos& other) : handle(other.handle) {}
	CameraRecordExtInfos& operator=(const CameraRecordExtInfos& other) {
		handle = other.handle;
		return *this;
	}
	~CameraRecordExtInfos();

private:
	uint32_t handle;
};

}  // namespace Kvo
}  // namespace Zelmora
