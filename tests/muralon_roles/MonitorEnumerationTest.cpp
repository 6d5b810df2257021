#include "Muralon/MonitorEnumeration.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Plinth/Md5.h"
#include "os/FakeDisplayMonitors.h"

using namespace Zelmora::Muralon;
using Zelmora::Protocol::ZLProtoMuralonMonitor;

namespace {

std::string md5Of(const std::string& text) {
	Public::Plinth::Md5 md5;
	md5.update(text.data(), text.size());
	return md5.hex();
}

DisplayDevices::Monitor monitor(const std::string& display, const std::string& deviceId, int left, bool attached = true) {
	DisplayDevices::Monitor entry;
	entry.displayName = display;
	entry.deviceId = deviceId;
	entry.rect.left = left;
	entry.rect.top = 0;
	entry.rect.right = left + 1920;
	entry.rect.bottom = 1080;
	entry.attached = attached;
	return entry;
}

DisplayDevices::Output output(const std::string& name, const std::string& description, const std::string& deviceId) {
	DisplayDevices::Output entry;
	entry.deviceName = name;
	entry.description = description;
	entry.deviceId = deviceId;
	return entry;
}

struct Expected {
	std::string name;
	int index;
	std::string deviceId;
};

struct EnumerationCase {
	std::string name;
	DisplayDevices devices;
	std::vector<Expected> expected;
};

void PrintTo(const EnumerationCase& enumerationCase, std::ostream* out) { *out << enumerationCase.name; }

class MonitorEnumerationTest : public ::testing::TestWithParam<EnumerationCase> {};

TEST_P(MonitorEnumerationTest, ReportsAttachedMonitorsWithTheirOutputLabels) {
	std::vector<ZLProtoMuralonMonitor> monitors = enumMonitors(GetParam().devices);
	ASSERT_EQ(monitors.size(), GetParam().expected.size());
	for (size_t i = 0; i < monitors.size(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(monitors[i].name, GetParam().expected[i].name);
		EXPECT_EQ(monitors[i].index, GetParam().expected[i].index);
		EXPECT_EQ(monitors[i].id, md5Of(GetParam().expected[i].deviceId));
	}
}

DisplayDevices twoOutputsOfOneAdapter() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "MONITOR\\ABC1234\\{a}", 0), monitor("DISPLAY2", "MONITOR\\ABC5678\\{b}", 1920)};
	devices.outputs = {output("DISPLAY2", "Adapter X", "PCI\\VEN_1"), output("DISPLAY1", "Adapter X", "PCI\\VEN_1")};
	return devices;
}

DisplayDevices basicDisplayInTheMiddle() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "MON-A", 0), monitor("DISPLAY2", "MON-B", 1920), monitor("DISPLAY3", "MON-C", 3840)};
	devices.outputs = {output("DISPLAY1", "Adapter X", "PCI\\1"), output("DISPLAY2", "Basic", "ROOT\\BasicDisplay"),
					   output("DISPLAY3", "Adapter Y", "PCI\\2")};
	return devices;
}

DisplayDevices filteredMonitors() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "monitor\\DEFAULT_MONITOR\\x", 0), monitor("DISPLAY2", "MON-B", 1920, false),
						monitor("DISPLAY3", "MON-C", 3840)};
	devices.outputs = {output("DISPLAY1", "Adapter", "PCI\\1"), output("DISPLAY2", "Adapter", "PCI\\1"),
					   output("DISPLAY3", "Adapter", "PCI\\1")};
	return devices;
}

DisplayDevices earlierLabelWins() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "MON-A", 0)};
	devices.outputs = {output("DISPLAY1", "First", "PCI\\1"), output("DISPLAY1", "Second", "PCI\\2")};
	return devices;
}

DisplayDevices withoutMonitors() {
	DisplayDevices devices;
	devices.outputs = {output("DISPLAY1", "Adapter", "PCI\\1")};
	return devices;
}

INSTANTIATE_TEST_SUITE_P(
	Tables, MonitorEnumerationTest,
	::testing::Values(
		EnumerationCase{"same_description_numbered_in_output_order",
						twoOutputsOfOneAdapter(),
						{{"Adapter X [2]", 1, "MONITOR\\ABC1234\\{a}"}, {"Adapter X [1]", 2, "MONITOR\\ABC5678\\{b}"}}},
		EnumerationCase{"basic_display_left_out_indexes_kept",
						basicDisplayInTheMiddle(),
						{{"Adapter X [1]", 1, "MON-A"}, {"Adapter Y [1]", 3, "MON-C"}}},
		EnumerationCase{"default_and_detached_use_no_index", filteredMonitors(), {{"Adapter [3]", 1, "MON-C"}}},
		EnumerationCase{"earlier_label_wins", earlierLabelWins(), {{"First [1]", 1, "MON-A"}}},
		EnumerationCase{"no_monitor", withoutMonitors(), {}}),
	[](const ::testing::TestParamInfo<EnumerationCase>& info) { return info.param.name; });

TEST(MonitorEnumerationFromOsTest, EachOutputLabelsItsMonitorByConnector) {
	using Zelmora::Os::FakeDisplayMonitors;
	std::shared_ptr<FakeDisplayMonitors> fake = std::make_shared<FakeDisplayMonitors>(std::vector<Zelmora::Os::Monitor>{
		FakeDisplayMonitors::monitor("HDMI-1", 0, 0, 1920, 1080), FakeDisplayMonitors::monitor("DP-1", 1920, 0, 3200, 1024),
		FakeDisplayMonitors::monitor("HDMI-2", 3200, 0, 5120, 1080)});
	Zelmora::Os::setDisplayMonitors(fake);
	std::vector<ZLProtoMuralonMonitor> monitors = enumMonitors();
	Zelmora::Os::setDisplayMonitors(nullptr);

	ASSERT_EQ(monitors.size(), 3u);
	EXPECT_EQ(monitors[0].name, "HDMI [1]");
	EXPECT_EQ(monitors[1].name, "DP [1]");
	EXPECT_EQ(monitors[2].name, "HDMI [2]");
	EXPECT_EQ(monitors[2].index, 3);
	EXPECT_EQ(monitors[1].rect.left, 1920);
	EXPECT_EQ(monitors[1].rect.right, 3200);
	EXPECT_EQ(monitors[1].rect.bottom, 1024);
	// The same device gives the same id wherever it sits.
	EXPECT_EQ(monitors[0].id, md5Of("HDMI-1"));
}

}  // namespace
