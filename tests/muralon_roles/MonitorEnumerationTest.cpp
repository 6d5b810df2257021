/*
 * Checks, table by table, which monitors enumMonitors reports and the name, index and id it gives
 * them. The first suite passes a hand-built DisplayDevices straight in. The second installs a
 * FakeDisplayMonitors and calls enumMonitors without arguments, so the way from the os layer's
 * outputs and EDID bytes to a device id is covered too. Both compare through expectReported, which
 * hashes the expected device id text first. The fake is shared state: it has to be set before
 * enumMonitors runs and is taken out again after each test.
 */
#include "Muralon/MonitorEnumeration.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Plinth/Md5.h"
#include "os/FakeDisplayMonitors.h"
#include "ZlTestSupport/EdidBlock.h"

using namespace Zelmora::Muralon;
using Zelmora::Protocol::ZLProtoMuralonMonitor;

namespace {

// Reported ids are MD5 hex digests; hashing here lets the tables keep the readable device id.
std::string md5Of(const std::string& text) {
	Public::Plinth::Md5 md5;
	md5.update(text.data(), text.size());
	return md5.hex();
}

// Top edge 0 and a width of 1920, so lefts of 0, 1920 and 3840 stand side by side: left 1920 gives
// right 3840.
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

// An output belongs to the monitor whose displayName equals its deviceName; its description is the
// text of the label.
DisplayDevices::Output output(const std::string& name, const std::string& description, const std::string& deviceId) {
	DisplayDevices::Output entry;
	entry.deviceName = name;
	entry.description = description;
	entry.deviceId = deviceId;
	return entry;
}

// The index counts monitors from 1 and is independent of the bracketed number in the name, which
// counts outputs with the same description.
struct Expected {
	std::string name;
	int index;
	std::string deviceId;
};

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct EnumerationCase {
	std::string name;
	DisplayDevices devices;
	std::vector<Expected> expected;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const EnumerationCase& enumerationCase, std::ostream* out) { *out << enumerationCase.name; }

class MonitorEnumerationTest : public ::testing::TestWithParam<EnumerationCase> {};

// Names, indexes and ids (the digests of the expected device ids) of a report.
void expectReported(const std::vector<ZLProtoMuralonMonitor>& monitors, const std::vector<Expected>& expected) {
	// A mismatch ends only this function, which keeps the loop inside both vectors; the calling
	// test goes on.
	ASSERT_EQ(monitors.size(), expected.size());
	for (size_t i = 0; i < monitors.size(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(monitors[i].name, expected[i].name);
		EXPECT_EQ(monitors[i].index, expected[i].index);
		EXPECT_EQ(monitors[i].id, md5Of(expected[i].deviceId));
	}
}

TEST_P(MonitorEnumerationTest, ReportsAttachedMonitorsWithTheirOutputLabels) {
	expectReported(enumMonitors(GetParam().devices), GetParam().expected);
}

// The outputs stand in the opposite order to the monitors: DISPLAY2 comes first and takes "[1]",
// so DISPLAY1 is index 1 but labelled "[2]".
DisplayDevices twoOutputsOfOneAdapter() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "MONITOR\\ABC1234\\{a}", 0), monitor("DISPLAY2", "MONITOR\\ABC5678\\{b}", 1920)};
	devices.outputs = {output("DISPLAY2", "Adapter X", "PCI\\VEN_1"), output("DISPLAY1", "Adapter X", "PCI\\VEN_1")};
	return devices;
}

// The basic display is not reported yet uses up index 2, so DISPLAY3 keeps index 3. Its label is
// "[1]" because numbering starts anew for each description.
DisplayDevices basicDisplayInTheMiddle() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "MON-A", 0), monitor("DISPLAY2", "MON-B", 1920), monitor("DISPLAY3", "MON-C", 3840)};
	devices.outputs = {output("DISPLAY1", "Adapter X", "PCI\\1"), output("DISPLAY2", "Basic", "ROOT\\BasicDisplay"),
					   output("DISPLAY3", "Adapter Y", "PCI\\2")};
	return devices;
}

// Unlike the basic display, a default monitor and a detached one use no index: DISPLAY3 gets index
// 1. Their outputs still count for the label, hence "[3]". The lower-case "monitor" prefix must
// not hide the default monitor.
DisplayDevices filteredMonitors() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "monitor\\DEFAULT_MONITOR\\x", 0), monitor("DISPLAY2", "MON-B", 1920, false),
						monitor("DISPLAY3", "MON-C", 3840)};
	devices.outputs = {output("DISPLAY1", "Adapter", "PCI\\1"), output("DISPLAY2", "Adapter", "PCI\\1"),
					   output("DISPLAY3", "Adapter", "PCI\\1")};
	return devices;
}

// Two outputs claim DISPLAY1; the first in the list names it.
DisplayDevices earlierLabelWins() {
	DisplayDevices devices;
	devices.monitors = {monitor("DISPLAY1", "MON-A", 0)};
	devices.outputs = {output("DISPLAY1", "First", "PCI\\1"), output("DISPLAY1", "Second", "PCI\\2")};
	return devices;
}

// An output alone makes no monitor, so the report is empty.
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

// What the os layer reports, through the fake: monitors (with or without EDID) and the
// display's outputs.
using Zelmora::Os::DisplayOutput;
using Zelmora::Os::FakeDisplayMonitors;
using OsMonitor = Zelmora::Os::Monitor;

// With no adapter given, the label comes from the output name without its number: "HDMI-1" gives
// "HDMI".
OsMonitor osMonitor(const std::string& output, int left, const std::vector<uint8_t>& edid = {},
					const std::string& adapter = "") {
	OsMonitor monitor = FakeDisplayMonitors::monitor(output, left, 0, left + 1920, 1080);
	monitor.edid = edid;
	monitor.adapter = adapter;
	return monitor;
}

// These three fields make up the device id: "QXZ", 0x0b2e and "WALL-01" give
// MONITOR\QXZ0B2E\WALL-01.
std::vector<uint8_t> edidOf(const std::string& manufacturer, uint16_t product, const std::string& serial) {
	ZlTest::EdidFields fields;
	fields.manufacturer = manufacturer;
	fields.productCode = product;
	fields.serialDescriptor = serial;
	return ZlTest::edidBlock(fields);
}

struct OsCase {
	std::string name;
	std::vector<OsMonitor> monitors;
	std::vector<DisplayOutput> outputs;  // empty: one per monitor
	std::vector<Expected> expected;      // deviceId: the text whose digest is the id
};

void PrintTo(const OsCase& osCase, std::ostream* out) { *out << osCase.name; }

class MonitorEnumerationFromOsTest : public ::testing::TestWithParam<OsCase> {
protected:
	// Runs even when an assertion ended the test early, so the fake cannot reach a later test.
	void TearDown() override { Zelmora::Os::setDisplayMonitors(nullptr); }
};

TEST_P(MonitorEnumerationFromOsTest, IdentifiesTheDeviceAndLabelsItsAdapter) {
	std::shared_ptr<FakeDisplayMonitors> fake = std::make_shared<FakeDisplayMonitors>(GetParam().monitors);
	fake->setOutputs(GetParam().outputs);
	Zelmora::Os::setDisplayMonitors(fake);
	std::vector<ZLProtoMuralonMonitor> monitors = enumMonitors();
	expectReported(monitors, GetParam().expected);
	// Checked again because a failed size check in expectReported does not stop this test, and the
	// loop indexes the case's monitors.
	ASSERT_EQ(monitors.size(), GetParam().monitors.size());
	for (size_t i = 0; i < monitors.size(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(monitors[i].rect.left, GetParam().monitors[i].rect.left);
		EXPECT_EQ(monitors[i].rect.right, GetParam().monitors[i].rect.right);
	}
}

// The two panels differ only in their serial text, so that alone has to keep their ids apart.
const std::vector<uint8_t> wallLeft = edidOf("QXZ", 0x0b2e, "WALL-01");
const std::vector<uint8_t> wallRight = edidOf("QXZ", 0x0b2e, "WALL-02");

// The last case cuts the EDID to 100 bytes, less than the 128 of a base block, so the id falls
// back to the output name.
INSTANTIATE_TEST_SUITE_P(
	Fake, MonitorEnumerationFromOsTest,
	::testing::Values(
		OsCase{"without_edid_the_output_name_and_connector",
			   {osMonitor("HDMI-1", 0), osMonitor("DP-1", 1920), osMonitor("HDMI-2", 3840)},
			   {},
			   {{"HDMI [1]", 1, "HDMI-1"}, {"DP [1]", 2, "DP-1"}, {"HDMI [2]", 3, "HDMI-2"}}},
		// Swapping the cables keeps each device's id.
		OsCase{"edid_ids_follow_the_device",
			   {osMonitor("HDMI-1", 0, wallRight, "Card A"), osMonitor("HDMI-2", 1920, wallLeft, "Card A")},
			   {},
			   {{"Card A [1]", 1, "MONITOR\\QXZ0B2E\\WALL-02"}, {"Card A [2]", 2, "MONITOR\\QXZ0B2E\\WALL-01"}}},
		OsCase{"equal_edid_texts_get_the_output_name",
			   {osMonitor("DP-1", 0, wallLeft, "Card A"), osMonitor("DP-2", 1920, wallLeft, "Card A")},
			   {},
			   {{"Card A [1]", 1, "MONITOR\\QXZ0B2E\\WALL-01"}, {"Card A [2]", 2, "MONITOR\\QXZ0B2E\\WALL-01\\DP-2"}}},
		OsCase{"disconnected_outputs_take_part_in_the_numbering",
			   {osMonitor("HDMI-2", 0, wallLeft, "Card A"), osMonitor("DP-1", 1920, {}, "Card B")},
			   {{"HDMI-1", "Card A", false}, {"HDMI-2", "Card A", true}, {"DP-1", "Card B", true}, {"DP-2", "Card B", false}},
			   {{"Card A [2]", 1, "MONITOR\\QXZ0B2E\\WALL-01"}, {"Card B [1]", 2, "DP-1"}}},
		OsCase{"bad_edid_counts_as_none",
			   {osMonitor("HDMI-1", 0, std::vector<uint8_t>(wallLeft.begin(), wallLeft.begin() + 100), "Card A")},
			   {},
			   {{"Card A [1]", 1, "HDMI-1"}}}),
	[](const ::testing::TestParamInfo<OsCase>& info) { return info.param.name; });

}  // namespace
