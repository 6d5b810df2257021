/*
 * Checks the fake monitor source that other tests build on, and the process-wide slot that holds
 * the current source. Enumeration hands out a handle per monitor; the handle leads to the
 * monitor's info, and the device name in that info leads to its device context. The tests follow
 * this chain and also break it at single steps.
 */
#include "os/DisplayMonitors.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/FakeDisplayMonitors.h"

using namespace Zelmora::Os;

namespace {

struct Seen {
	MonitorHandle handle;
	MonitorRect rect;
};

// Collects monitors until stopAfter are seen. With stopAfter 1 the first call makes the size 1, 1
// < 1 is false, and the enumeration ends there.
std::vector<Seen> enumerate(DisplayMonitors& monitors, size_t stopAfter = 100) {
	std::vector<Seen> seen;
	monitors.enumDisplayMonitors(DisplayMonitors::EnumCallback([&](MonitorHandle handle, const MonitorRect& rect) {
		seen.push_back(Seen{handle, rect});
		return seen.size() < stopAfter;
	}));
	return seen;
}

TEST(FakeDisplayMonitorsTest, EnumeratesInOrderAndAnswersPerHandle) {
	FakeDisplayMonitors fake({FakeDisplayMonitors::monitor("A", 0, 0, 1920, 1080),
							  FakeDisplayMonitors::monitor("B", 1920, 0, 3840, 1080, 1.5)});
	std::vector<Seen> seen = enumerate(fake);
	ASSERT_EQ(seen.size(), 2u);
	EXPECT_EQ(seen[1].rect.left, 1920);
	EXPECT_EQ(seen[1].rect.right, 3840);

	MonitorInfo info;
	ASSERT_TRUE(fake.getMonitorInfo(seen[1].handle, info));
	EXPECT_EQ(info.deviceName, "B");
	std::shared_ptr<DeviceContext> dc = fake.createDC(info.deviceName);
	ASSERT_TRUE(dc);
	EXPECT_EQ(dc->getDeviceCaps(VERTRES), 1080);
	// VERTRES is the scaled height and DESKTOPVERTRES the physical one: 1080 * 1.5 = 1620.
	EXPECT_EQ(dc->getDeviceCaps(DESKTOPVERTRES), 1620);
	EXPECT_FALSE(fake.getMonitorInfo(7, info));
	EXPECT_FALSE(fake.createDC("C"));
}

TEST(FakeDisplayMonitorsTest, AFalseCallbackStopsTheEnumeration) {
	FakeDisplayMonitors fake({FakeDisplayMonitors::monitor("A", 0, 0, 10, 10),
							  FakeDisplayMonitors::monitor("B", 10, 0, 20, 10)});
	EXPECT_EQ(enumerate(fake, 1).size(), 1u);
}

TEST(FakeDisplayMonitorsTest, AMonitorCanRefuseItsInfoOrItsDeviceContext) {
	Monitor noInfo = FakeDisplayMonitors::monitor("A", 0, 0, 10, 10);
	noInfo.infoAvailable = false;
	Monitor noDc = FakeDisplayMonitors::monitor("B", 10, 0, 20, 10);
	noDc.deviceContextAvailable = false;
	FakeDisplayMonitors fake({noInfo, noDc});
	std::vector<Seen> seen = enumerate(fake);
	// Both monitors are still enumerated; a refusal shows only when the info or the device context
	// is asked for.
	ASSERT_EQ(seen.size(), 2u);
	MonitorInfo info;
	EXPECT_FALSE(fake.getMonitorInfo(seen[0].handle, info));
	EXPECT_TRUE(fake.getMonitorInfo(seen[1].handle, info));
	EXPECT_FALSE(fake.createDC("B"));
}

TEST(FakeDisplayMonitorsTest, AnInstalledSourceServesTheProcessUntilRemoved) {
	auto fake = std::make_shared<FakeDisplayMonitors>();
	setDisplayMonitors(fake);
	EXPECT_EQ(displayMonitors(), fake);
	// Clearing the slot keeps the fake from leaking into later tests. The process then gets
	// another source, not a null one.
	setDisplayMonitors(nullptr);
	EXPECT_NE(displayMonitors(), fake);
	EXPECT_TRUE(displayMonitors());
}

}  // namespace
