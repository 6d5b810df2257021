// The monitors of the desktop as the window system reports them, in the shape of a
// monitor enumeration: each monitor's rectangle in desktop pixels (right and bottom
// exclusive), its device name and its logical and physical vertical resolution; and,
// for identifying them, each monitor's EDID and adapter and the display's outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Function.h"

namespace Zelmora {
namespace Os {

struct MonitorRect {
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;
};

// One monitor as a source reports it. The two resolutions are equal unless the
// monitor's pixels are scaled; a fake may also make its info or device context fail.
struct Monitor {
	MonitorRect rect;
	std::string deviceName;
	int verticalResolution = 0;
	int desktopVerticalResolution = 0;
	bool infoAvailable = true;
	bool deviceContextAvailable = true;
	// The EDID block of the monitor as the window system has it; empty without one
	// (virtual displays).
	std::vector<uint8_t> edid;
	// The description of the adapter that drives its output; empty when unknown.
	std::string adapter;
};

// One output of the display, connected or not, in the display's order.
struct DisplayOutput {
	std::string name;
	std::string adapter;  // as in Monitor; empty when unknown
	bool connected = true;
};

// The monitors (primary first) and every output of the display, from one query.
struct DisplayLayout {
	std::vector<Monitor> monitors;
	std::vector<DisplayOutput> outputs;
};

struct MonitorInfo {
	MonitorRect rect;
	std::string deviceName;
};

// What a device context answers: the two vertical resolutions of its monitor.
enum DeviceCap {
	VERTRES = 10,
	DESKTOPVERTRES = 117,
};

class DeviceContext {
public:
	explicit DeviceContext(const Monitor& monitor) : monitor_(monitor) {}
	// The capability's value; 0 for a capability it does not know.
	int getDeviceCaps(DeviceCap capability) const;

private:
	Monitor monitor_;
};

typedef size_t MonitorHandle;

// A snapshot per enumeration: handles are valid until the next enumeration starts.
// Used on one thread at a time (the GUI thread).
class DisplayMonitors {
public:
	typedef Public::Plinth::Function<bool (*)(MonitorHandle, const MonitorRect&)> EnumCallback;

	virtual ~DisplayMonitors() {}

	// Calls back on the calling thread once per monitor, primary first; a false result
	// stops the enumeration.
	void enumDisplayMonitors(const EnumCallback& callback);
	// False when the handle is unknown or the monitor's info cannot be read.
	bool getMonitorInfo(MonitorHandle monitor, MonitorInfo& info) const;
	// A device context for the monitor of that device name; empty when there is none.
	std::shared_ptr<DeviceContext> createDC(const std::string& deviceName) const;

	// The current monitors, straight from the source.
	virtual std::vector<Monitor> queryMonitors() = 0;
	// The monitors and the outputs; by default one connected output per monitor.
	virtual DisplayLayout queryLayout();

private:
	std::vector<Monitor> snapshot_;
};

// The device id of each monitor, in the order given: the id its EDID gives
// (edidDeviceId), else the output name (deviceName); a text equal to one before it gets
// "\" and the monitor's output name appended.
std::vector<std::string> monitorDeviceIds(const std::vector<Monitor>& monitors);

// The process's monitors: those of the X display (RandR outputs, else Xinerama heads,
// else the whole screen) unless a test installed a fake with setDisplayMonitors.
std::shared_ptr<DisplayMonitors> displayMonitors();
// Installs a source for the whole process; an empty pointer returns to the system's.
void setDisplayMonitors(const std::shared_ptr<DisplayMonitors>& monitors);

}  // namespace Os
}  // namespace Zelmora
