// A camera shown on a screen, as the SDK describes it: the camera, the ids of the
// streams shown, a screen number and a window id (all bits set: none).
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "Protocol/LayoutStructures.h"

namespace Zelmora {
namespace Kvo {

class ShowScreenInfo {
public:
	Protocol::ZLProtoCameraId camera;
	std::set<uint64_t> streamIds;
	int32_t screenNumber = 0;
	uint64_t windowId = ~static_cast<uint64_t>(0);

	ShowScreenInfo() {}
	ShowScreenInfo(const ShowScreenInfo& other) = default;
	ShowScreenInfo(ShowScreenInfo&& other) noexcept
		: camera(other.camera), streamIds(std::move(other.streamIds)), screenNumber(other.screenNumber),
		  windowId(other.windowId) {
		camera.entries = std::move(other.camera.entries);
	}
	ShowScreenInfo& operator=(const ShowScreenInfo& other) = default;
	ShowScreenInfo& operator=(ShowScreenInfo&& other) noexcept {
		if (this == &other) return *this;
		camera = other.camera;
		camera.entries = std::move(other.camera.entries);
		streamIds = std::move(other.streamIds);
		screenNumber = other.screenNumber;
		windowId = other.windowId;
		return *this;
	}
	~ShowScreenInfo() {}
};

}  // namespace Kvo
}  // namespace Zelmora
