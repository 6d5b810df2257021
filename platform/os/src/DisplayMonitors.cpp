/*
 * Hands out one process-wide monitor source, made on first use over the window system and
 * replaceable at run time. An enumeration stores a snapshot, and later lookups by handle or device
 * name answer from it without asking the source again. So an enumeration has to come first, and a
 * new one can change what an older handle means. Stable ids are derived separately, from each
 * monitor's EDID.
 */
#include "os/DisplayMonitors.h"

#include <mutex>
#include <set>

#include "DisplayMonitors_p.h"
#include "os/Edid.h"
#include "os/FakeDisplayMonitors.h"

namespace Zelmora {
namespace Os {

namespace {

class SystemDisplayMonitors : public DisplayMonitors {
public:
	std::vector<Monitor> queryMonitors() override { return detail::systemLayout().monitors; }
	// The base version would list only outputs that have a monitor; the system layout can also
	// carry disconnected ones.
	DisplayLayout queryLayout() override { return detail::systemLayout(); }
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
	// The handle is simply the index into the snapshot, which is why getMonitorInfo() checks it
	// against the size.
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

DisplayLayout DisplayMonitors::queryLayout() {
	DisplayLayout layout;
	layout.monitors = queryMonitors();
	for (const Monitor& monitor : layout.monitors) layout.outputs.push_back(DisplayOutput{monitor.deviceName, monitor.adapter, true});
	return layout;
}

std::vector<std::string> monitorDeviceIds(const std::vector<Monitor>& monitors) {
	std::vector<std::string> ids;
	std::set<std::string> taken;
	for (const Monitor& monitor : monitors) {
		EdidIdentity identity;
		std::string id = parseEdid(monitor.edid, identity) ? edidDeviceId(identity) : monitor.deviceName;
		// Two monitors may carry the same EDID (no serial set, or cloned blocks).
		if (taken.count(id) != 0) id += "\\" + monitor.deviceName;
		taken.insert(id);
		ids.push_back(id);
	}
	return ids;
}

std::shared_ptr<DisplayMonitors> displayMonitors() {
	std::lock_guard<std::mutex> lock(sourceMutex);
	if (!installedSource) installedSource = std::make_shared<SystemDisplayMonitors>();
	return installedSource;
}

// Null is accepted: the next displayMonitors() call then makes a new system source.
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
	// Top 0, bottom 1080 and scale 1.5 give 1620; a fraction is cut off, not rounded.
	result.desktopVerticalResolution = static_cast<int>((bottom - top) * scale);
	return result;
}

}  // namespace Os
}  // namespace Zelmora
