/*
 * Produces the list of usable monitors by joining two views of the display system: monitors with
 * their geometry, and outputs with their descriptions. enumMonitors filters the monitors, derives
 * an id for each, then swaps the device name for a readable label taken from the output of the
 * same name. Monitors without a labelled output are dropped. The join works on plain
 * DisplayDevices data, which systemDisplayDevices fills from the running system and a caller can
 * also fill by hand.
 */
#include "Muralon/MonitorEnumeration.h"

#include <map>
#include <set>
#include <sstream>

#include "Plinth/Md5.h"
#include "Plinth/StringEx.h"
#include "os/DisplayMonitors.h"

namespace Zelmora {
namespace Muralon {

using Protocol::ZLProtoMuralonMonitor;

namespace {

const char defaultMonitorPrefix[] = "MONITOR\\Default_Monitor";
const char basicDisplayId[] = "ROOT\\BasicDisplay";

// "HDMI-1" -> "HDMI", "DP-1-2" -> "DP", "XINERAMA-0" -> "XINERAMA".
std::string connectorOf(const std::string& name) {
	// Cuts digits and dashes from the end only, so "DP-1-2" loses "2", "-", "1" and "-" in turn.
	size_t end = name.size();
	while (end > 0) {
		char c = name[end - 1];
		if ((c >= '0' && c <= '9') || c == '-') --end;
		else break;
	}
	// A name made up of digits and dashes alone is returned whole, so the description does not
	// become empty.
	return end == 0 ? name : name.substr(0, end);
}

}  // namespace

std::vector<ZLProtoMuralonMonitor> enumMonitors(const DisplayDevices& devices) {
	std::vector<ZLProtoMuralonMonitor> list;
	for (const DisplayDevices::Monitor& monitor : devices.monitors) {
		if (!monitor.infoAvailable || !monitor.attached) continue;
		// The length leaves out the terminating zero, which makes this a prefix test that ignores
		// case.
		if (Public::Plinth::StringEx::strncasecmp(monitor.deviceId, defaultMonitorPrefix, sizeof(defaultMonitorPrefix) - 1) == 0)
			continue;
		Public::Plinth::Md5 md5;
		md5.init();
		md5.update(monitor.deviceId.data(), monitor.deviceId.size());
		ZLProtoMuralonMonitor record;
		// The id depends on the device id alone, so it stays the same when the order of the
		// monitors changes.
		record.id = md5.hex();
		// Counts from 1 over the monitors kept so far and is not renumbered later: if the second
		// of three has no label, the result holds 1 and 3.
		record.index = static_cast<int32_t>(list.size()) + 1;
		record.name = monitor.displayName;
		record.rect = monitor.rect;
		list.push_back(record);
	}
	if (list.empty()) return list;

	std::map<std::string, std::set<std::string>> outputsByDescription;
	std::map<std::string, std::string> labels;
	for (const DisplayDevices::Output& output : devices.outputs) {
		// Such an output gets no label, so a monitor of that name is dropped in the last loop.
		if (output.deviceId == basicDisplayId) continue;
		// Numbers run separately for each description: two outputs described as "HDMI" become
		// "HDMI [1]" and "HDMI [2]". An output listed twice keeps its first label and does not use
		// up a number, since neither the map nor the set takes the repeat.
		size_t number = outputsByDescription[output.description].size() + 1;
		std::ostringstream label;
		label << output.description << " [" << number << "]";
		labels.insert(std::make_pair(output.deviceName, label.str()));
		outputsByDescription[output.description].insert(output.deviceName);
	}

	std::vector<ZLProtoMuralonMonitor> reported;
	for (ZLProtoMuralonMonitor& monitor : list) {
		auto label = labels.find(monitor.name);
		if (label == labels.end()) continue;
		monitor.name = label->second;
		reported.push_back(monitor);
	}
	return reported;
}

DisplayDevices systemDisplayDevices() {
	DisplayDevices devices;
	Os::DisplayLayout layout = Os::displayMonitors()->queryLayout();
	// The ids are matched to the monitors by position, so this list needs one entry for each
	// monitor, in the same order.
	std::vector<std::string> deviceIds = Os::monitorDeviceIds(layout.monitors);
	for (size_t i = 0; i < layout.monitors.size(); ++i) {
		const Os::Monitor& monitor = layout.monitors[i];
		DisplayDevices::Monitor entry;
		entry.displayName = monitor.deviceName;
		entry.rect.left = monitor.rect.left;
		entry.rect.top = monitor.rect.top;
		entry.rect.right = monitor.rect.right;
		entry.rect.bottom = monitor.rect.bottom;
		entry.infoAvailable = monitor.infoAvailable;
		entry.deviceId = deviceIds[i];
		devices.monitors.push_back(entry);
	}
	for (const Os::DisplayOutput& output : layout.outputs) {
		DisplayDevices::Output entry;
		entry.deviceName = output.name;
		// Virtual displays name no adapter: the connector part of the name stands for it.
		entry.description = output.adapter.empty() ? connectorOf(output.name) : output.adapter;
		// Empty for a display without an adapter, so it differs from basicDisplayId and the output
		// still gets a label.
		entry.deviceId = output.adapter;
		devices.outputs.push_back(entry);
	}
	return devices;
}

std::vector<ZLProtoMuralonMonitor> enumMonitors() { return enumMonitors(systemDisplayDevices()); }

}  // namespace Muralon
}  // namespace Zelmora
