// Runs on an X display whose monitors ZL_EXPECTED_MONITORS lists as
// "left,top,right,bottom|..." in the order the display reports them. ZL_SUITE names the
// suite after the display, so that CTest tells the builds apart.
#include "os/DisplayMonitors.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Zelmora::Os;

namespace {

// Splits the list at each bar and reads four numbers per item: "0,0,1920,1080|1920,0,3840,1080"
// gives two rectangles, the second starting at x 1920. An item without four numbers is dropped,
// which then shows as a wrong monitor count in the tests.
std::vector<MonitorRect> expectedMonitors() {
	std::vector<MonitorRect> rects;
	std::stringstream list(ZL_EXPECTED_MONITORS);
	std::string item;
	while (std::getline(list, item, '|')) {
		MonitorRect rect;
		if (std::sscanf(item.c_str(), "%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom) == 4)
			rects.push_back(rect);
	}
	return rects;
}

TEST(ZL_SUITE, ReportsEachMonitorOfTheDisplayWithItsRectangle) {
	std::vector<Monitor> monitors = displayMonitors()->queryMonitors();
	std::vector<MonitorRect> expected = expectedMonitors();
	// Must stop the test on a mismatch, because the loop uses one index for both lists.
	ASSERT_EQ(monitors.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i) {
		SCOPED_TRACE("monitor " + std::to_string(i) + " " + monitors[i].deviceName);
		EXPECT_EQ(monitors[i].rect.left, expected[i].left);
		EXPECT_EQ(monitors[i].rect.top, expected[i].top);
		EXPECT_EQ(monitors[i].rect.right, expected[i].right);
		EXPECT_EQ(monitors[i].rect.bottom, expected[i].bottom);
		EXPECT_FALSE(monitors[i].deviceName.empty());
		// Right and bottom are exclusive edges, so a monitor from y 0 to 1080 has 1080 lines.
		EXPECT_EQ(monitors[i].verticalResolution, expected[i].bottom - expected[i].top);
		EXPECT_EQ(monitors[i].desktopVerticalResolution, monitors[i].verticalResolution);
	}
	for (size_t i = 1; i < monitors.size(); ++i) EXPECT_NE(monitors[i].deviceName, monitors[0].deviceName);
}

TEST(ZL_SUITE, TheEnumerationShapeReachesEveryMonitorsDeviceContext) {
	std::shared_ptr<DisplayMonitors> monitors = displayMonitors();
	size_t reached = 0;
	// Follows the path of a Windows-style caller: handle to info, info to device name, name to
	// device context. Returning true asks for the next monitor.
	monitors->enumDisplayMonitors(DisplayMonitors::EnumCallback([&](MonitorHandle handle, const MonitorRect& rect) {
		MonitorInfo info;
		EXPECT_TRUE(monitors->getMonitorInfo(handle, info));
		EXPECT_EQ(info.rect.left, rect.left);
		std::shared_ptr<DeviceContext> dc = monitors->createDC(info.deviceName);
		EXPECT_TRUE(dc);
		if (dc) {
			EXPECT_EQ(dc->getDeviceCaps(VERTRES), rect.bottom - rect.top);
		}
		++reached;
		return true;
	}));
	// Without this count the test would pass if the callback were never called.
	EXPECT_EQ(reached, expectedMonitors().size());
}

}  // namespace
