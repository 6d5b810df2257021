#include "os/DisplayMonitors.h"

#include <mutex>

#include "DisplayMonitors_p.h"
#include "os/FakeDisplayMonitors.h"

namespace Zelmora {
namespace Os {

namespace {

class SystemDisplayMonitors : public DisplayMonitors {
public:
	std::vector<Monitor> queryMonitors() override { return detail::systemMonitors(); }
};

std::mutex sourceMutex;
std::shared_ptr<DisplayMonitors> installedSource;

}  // namespace

int DeviceContext::getDeviceCaps(DeviceCap capability) const {
	switch (capability) {
	case VERTRES:
		return monitor_.verticalResolution;
	case DESKTOPVERTRES:
		return monitor_.desktopVerticalResolution;
	}
	return 0;
}

void DisplayMonitors::enumDisplayMonitors(const EnumCallback& callback) {
	snapshot_ = queryMonitors();
	for (MonitorHandle handle = 0; handle < snapshot_.size(); ++handle) {
		MonitorRect rect = snapshot_[handle].rect;
		if (!callback(handle, rect)) break;
	}
}

bool DisplayMonitors::getMonitorInfo(MonitorHandle monitor, MonitorInfo& info) const {
	if (monitor >= snapshot_.size() || !snapshot_[monitor].infoAvailable) return false;
	info.rect = snapshot_[monitor].rect;
	info.deviceName = snapshot_[monitor].deviceName;
	return true;
}

std::shared_ptr<DeviceContext> DisplayMonitors::createDC(const std::string& deviceName) const {
	for (const Monitor& monitor : snapshot_) {
		if (monitor.deviceName == deviceName && monitor.deviceContextAvailable)
			return std::make_shared<DeviceContext>(monitor);
	}
	return std::shared_ptr<DeviceContext>();
}

std::shared_ptr<DisplayMonitors> displayMonitors() {
	std::lock_guard<std::mutex> lock(sourceMutex);
	if (!installedSource) installedSource = std::make_shared<SystemDisplayMonitors>();
	return installedSource;
}

void setDisplayMonitors(const std::shared_ptr<DisplayMonitors>& monitors) {
	std::lock_guard<std::mutex> lock(sourceMutex);
	installedSource = monitors;
}

Monitor FakeDisplayMonitors::monitor(const std::string& deviceName, int32_t left, int32_t top, int32_t right,
									 int32_t bottom, double scale) {
	Monitor result;
	result.rect = MonitorRect{left, top, right, bottom};
	result.deviceName = deviceName;
	result.verticalResolution = bottom - top;
	result.desktopVerticalResolution = static_cast<int>((bottom - top) * scale);
	return result;
}

}  // namespace Os
}  // namespace Zelmora
