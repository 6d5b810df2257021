// The monitors the host reports to the servers: every attached monitor of the desktop,
// identified by the MD5 digest of its device id and labelled with the description of
// its display output, numbered among outputs of the same description. Callable from any
// thread (the host's timer thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Protocol/MuralonStructures.h"

namespace Zelmora {
namespace Muralon {

// What the window system tells about the desktop, in enumeration order.
struct DisplayDevices {
	struct Monitor {
		std::string displayName;  // the display (output) that shows it
		Protocol::ZLProtoRect rect;
		bool infoAvailable = true;
		std::string deviceId;     // the monitor device's id
		bool attached = true;
	};
	struct Output {
		std::string deviceName;
		std::string description;  // the adapter's description
		std::string deviceId;
	};
	std::vector<Monitor> monitors;
	std::vector<Output> outputs;
};

// The report for a device table (the rules above; a monitor without a labelled output is
// left out and the others keep their index).
std::vector<Protocol::ZLProtoMuralonMonitor> enumMonitors(const DisplayDevices& devices);
// The same for the monitors the os layer reports now.
std::vector<Protocol::ZLProtoMuralonMonitor> enumMonitors();

// The device table of the os layer's monitors and outputs: a monitor's device id is the
// text its EDID gives, else its output's name (Os::monitorDeviceIds); every output of the
// display, connected or not, is listed with its adapter's description, or, when the
// adapter is unknown, the name's connector part ("HDMI" of "HDMI-1").
DisplayDevices systemDisplayDevices();

}  // namespace Muralon
}  // namespace Zelmora
