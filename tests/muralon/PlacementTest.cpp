/*
 * Checks the arithmetic that turns a wall's target area into a window rectangle: a scale from a
 * ratio and two resolutions, a corner test of whether the target touches a monitor, scaling
 * towards the nearer monitor edges, and growth by the application's pixel ratio. placeOnMonitor
 * fills a MonitorPlacement, whose anchors tell normalPosition which edges stay fixed. A result
 * that does not fit a 32-bit window rectangle is refused with false. The tables are
 * value-parameterized tests, one test per row.
 */
#include "Muralon/Placement.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

using namespace Zelmora::Muralon;
using Zelmora::Os::MonitorRect;
using Zelmora::Os::PlacementRect;

namespace {

struct ScaleCase {
	// Becomes the suffix of the generated test name, so it may hold letters, digits and
	// underscores and must be unique within the table.
	std::string name;
	double ratio;
	int v;
	int dv;
	float expected;
};

// Found by googletest through the parameter's namespace; without it a failure message would show
// the struct as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class PlacementScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PlacementScaleTest, FollowsTheMonitorsResolutions) {
	EXPECT_FLOAT_EQ(placementScale(GetParam().ratio, GetParam().v, GetParam().dv), GetParam().expected);
}

// The expected scale is ratio * dv / v: 2.0 * 1080 / 720 = 3 and 2.0 * 720 / 1080 = 1.333. A zero
// in either resolution leaves the ratio unchanged, so 1.25 with v = 0 stays 1.25.
INSTANTIATE_TEST_SUITE_P(Scales, PlacementScaleTest,
						 ::testing::Values(ScaleCase{"equal", 1.0, 1080, 1080, 1.0f},
										   ScaleCase{"physicalLarger", 1.0, 720, 1080, 1.5f},
										   ScaleCase{"physicalLargerOnScaledApp", 2.0, 720, 1080, 3.0f},
										   ScaleCase{"logicalLarger", 2.0, 1080, 720, 2.0f / 1.5f},
										   ScaleCase{"zeroLogical", 1.25, 0, 1080, 1.25f},
										   ScaleCase{"zeroPhysical", 1.0, 1080, 0, 1.0f}),
						 [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

struct MonitorCase {
	std::string name;
	QRect target;
	MonitorRect monitor;
	float scale;
	// True when the target's left edge is nearer to the monitor's left edge than the right edges
	// are to each other: for 100 to 900 on a 1920 wide monitor, 100 against 1020.
	bool leftAnchor;
	bool topAnchor;
	PlacementRect out;
};

void PrintTo(const MonitorCase& c, std::ostream* out) { *out << c.name; }

class PlaceOnMonitorTest : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(PlaceOnMonitorTest, AnchorsAndConvertsTheTarget) {
	const MonitorCase& c = GetParam();
	MonitorPlacement placement;
	ASSERT_TRUE(placeOnMonitor(areaOf(c.target), c.monitor, c.scale, placement));
	EXPECT_EQ(placement.leftAnchor, c.leftAnchor);
	EXPECT_EQ(placement.topAnchor, c.topAnchor);
	EXPECT_EQ(placement.out.left, c.out.left);
	EXPECT_EQ(placement.out.top, c.out.top);
	EXPECT_EQ(placement.out.right, c.out.right);
	EXPECT_EQ(placement.out.bottom, c.out.bottom);
	// At the application's ratio 1 the window takes out as it is.
	PlacementRect normal;
	ASSERT_TRUE(normalPosition(placement, 1.0, normal));
	EXPECT_EQ(normal.left, c.out.left);
	EXPECT_EQ(normal.right, c.out.right);
	EXPECT_EQ(normal.top, c.out.top);
	EXPECT_EQ(normal.bottom, c.out.bottom);
}

// Each edge's distance from the anchoring monitor edge is divided by the scale. In
// scaledRightBottom the target ends at 1900 and 1060: left is 1920 - 920 / 1.5 = 1306.67, expected
// as 1306, and top is 1080 - 480 / 1.5 = 760. Right is 1906.67, expected as 1906, while bottom is
// 1066.67, expected as 1067, so one shared rounding rule for both axes would fail this row.
INSTANTIATE_TEST_SUITE_P(
	Monitors, PlaceOnMonitorTest,
	::testing::Values(
		// Equal distances choose the right and bottom edges.
		MonitorCase{"wholeMonitorScale1", QRect(0, 0, 1920, 1080), MonitorRect{0, 0, 1920, 1080}, 1.0f, false, false,
					PlacementRect{0, 0, 1920, 1080}},
		MonitorCase{"twoMonitorsFirst", QRect(0, 0, 3840, 1080), MonitorRect{0, 0, 1920, 1080}, 1.0f, true, false,
					PlacementRect{0, 0, 3840, 1080}},
		MonitorCase{"twoMonitorsSecond", QRect(0, 0, 3840, 1080), MonitorRect{1920, 0, 3840, 1080}, 1.0f, false, false,
					PlacementRect{0, 0, 3840, 1080}},
		MonitorCase{"scaledLeftTop", QRect(100, 50, 800, 600), MonitorRect{0, 0, 1920, 1080}, 1.5f, true, true,
					PlacementRect{66, 33, 600, 433}},
		MonitorCase{"scaledRightBottom", QRect(1000, 600, 900, 460), MonitorRect{0, 0, 1920, 1080}, 1.5f, false, false,
					PlacementRect{1306, 760, 1906, 1067}},
		MonitorCase{"scaledWholeMonitor", QRect(0, 0, 1920, 1080), MonitorRect{0, 0, 1920, 1080}, 1.5f, false, false,
					PlacementRect{640, 360, 1920, 1080}},
		MonitorCase{"scaledOffsetMonitor", QRect(2020, 100, 800, 600), MonitorRect{1920, 0, 3840, 1080}, 1.5f, true, true,
					PlacementRect{1986, 66, 2520, 466}}),
	[](const ::testing::TestParamInfo<MonitorCase>& info) { return info.param.name; });

TEST(NormalPositionTest, GrowsFromTheAnchoringEdgesByThePixelRatio) {
	MonitorPlacement placement;
	// The anchors keep their defaults here, left and top. The area is 100 x 50, so ratio 2 makes
	// it 200 x 100: right is 10 + 200 and bottom 20 + 100.
	placement.out = PlacementArea{10, 20, 110, 70};
	PlacementRect fromTopLeft;
	ASSERT_TRUE(normalPosition(placement, 2.0, fromTopLeft));
	EXPECT_EQ(fromTopLeft.left, 10);
	EXPECT_EQ(fromTopLeft.right, 210);
	EXPECT_EQ(fromTopLeft.top, 20);
	EXPECT_EQ(fromTopLeft.bottom, 120);
	// Now the right and bottom edges stay and the growth goes the other way: left is 110 - 200 =
	// -90 and top 70 - 100 = -30.
	placement.leftAnchor = false;
	placement.topAnchor = false;
	PlacementRect fromBottomRight;
	ASSERT_TRUE(normalPosition(placement, 2.0, fromBottomRight));
	EXPECT_EQ(fromBottomRight.right, 110);
	EXPECT_EQ(fromBottomRight.left, -90);
	EXPECT_EQ(fromBottomRight.bottom, 70);
	EXPECT_EQ(fromBottomRight.top, -30);
}

TEST(TargetTouchesMonitorTest, TakesTheCornersAsQtDoes) {
	MonitorRect monitor{0, 0, 1920, 1080};
	EXPECT_TRUE(targetTouchesMonitor(areaOf(QRect(1900, 0, 100, 100)), monitor));
	EXPECT_TRUE(targetTouchesMonitor(areaOf(QRect(-50, -50, 100, 100)), monitor)) << "bottom right corner inside";
	EXPECT_FALSE(targetTouchesMonitor(areaOf(QRect(1920, 0, 100, 100)), monitor)) << "starts on the exclusive right edge";
	EXPECT_FALSE(targetTouchesMonitor(areaOf(QRect(5000, 5000, 10, 10)), monitor));
	// A target larger than the monitor on every side has no corner in it.
	EXPECT_FALSE(targetTouchesMonitor(areaOf(QRect(-10, -10, 2000, 1200)), monitor));
	// Empty and inverted rectangles, as QRect takes them.
	for (const QRect& rect : {QRect(100, 100, 0, 50), QRect(100, 100, -30, 50), QRect(100, 100, 50, -30)})
		EXPECT_EQ(targetTouchesMonitor(areaOf(rect), monitor),
				  QRect(0, 0, 1920, 1080).contains(rect.topLeft()) || QRect(0, 0, 1920, 1080).contains(rect.topRight()) ||
					  QRect(0, 0, 1920, 1080).contains(rect.bottomLeft()) ||
					  QRect(0, 0, 1920, 1080).contains(rect.bottomRight()))
			<< rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
	// Edges far outside 32 bits.
	EXPECT_TRUE(targetTouchesMonitor(PlacementArea{100, 100, int64_t(1) << 40, int64_t(1) << 40}, monitor));
	// Cut to 32 bits, both horizontal edges would become 0 and the top left corner would count as
	// inside the monitor, so the comparison has to stay in 64 bits.
	EXPECT_FALSE(targetTouchesMonitor(PlacementArea{-(int64_t(1) << 40), 0, int64_t(1) << 40, 600}, monitor));
}

// Areas whose placement leaves what a window's 32-bit rectangle holds.
struct ExtremeCase {
	std::string name;
	PlacementArea target;
	MonitorRect monitor;
	float scale;
	double ratio;
	bool placeable;
	PlacementRect normal;  // when placeable
};

void PrintTo(const ExtremeCase& c, std::ostream* out) { *out << c.name; }

class ExtremeAreaTest : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(ExtremeAreaTest, ComputesIn64BitsAndRefusesWhatNoWindowHolds) {
	const ExtremeCase& c = GetParam();
	MonitorPlacement placement;
	PlacementRect normal;
	// The second step runs only on a placement the first accepted. Either may refuse; the table
	// fixes just the combined answer.
	bool placed = placeOnMonitor(c.target, c.monitor, c.scale, placement) && normalPosition(placement, c.ratio, normal);
	ASSERT_EQ(placed, c.placeable);
	if (!placed) return;
	EXPECT_EQ(normal.left, c.normal.left);
	EXPECT_EQ(normal.top, c.normal.top);
	EXPECT_EQ(normal.right, c.normal.right);
	EXPECT_EQ(normal.bottom, c.normal.bottom);
}

const int32_t most = INT32_MAX;
const int32_t least = INT32_MIN;

// A row can fail although its edges fit: -1000 to 2147483000 is 2147484000 wide, above 2147483647.
// Others grow past the limit: 2147483000 / 0.5 = 4294966000 by the scale, 1200000000 * 2 =
// 2400000000 by the pixel ratio. In farLeftMonitorShrunk the scale 2 halves the offsets from the
// monitor's left edge, 1000 to 500 and 600 to 300.
INSTANTIATE_TEST_SUITE_P(
	Areas, ExtremeAreaTest,
	::testing::Values(
		ExtremeCase{"wholeRangeWide", {least, 0, most, 600}, {0, 0, 1920, 1080}, 1.0f, 1.0, false, {}},
		ExtremeCase{"widerThan32Bits", {-1000, 0, 2147483000, 600}, {-1920, 0, 0, 1080}, 1.0f, 1.0, false, {}},
		ExtremeCase{"grownPast32BitsByTheScale", {0, 0, 2147483000, 600}, {0, 0, 1920, 1080}, 0.5f, 1.0, false, {}},
		ExtremeCase{"grownPast32BitsByThePixelRatio", {0, 0, 1200000000, 600}, {0, 0, 1920, 1080}, 1.0f, 2.0, false, {}},
		ExtremeCase{"rightAnchorFarLeft", {-2147483000, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0f, 1.0, false, {}},
		ExtremeCase{"bottomAnchorFarUp", {0, least, 1920, 1080}, {0, 0, 1920, 1080}, 0.5f, 1.0, false, {}},
		ExtremeCase{"zeroScale", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0f, 1.0, false, {}},
		// Large but within range: placed as in 32 bits.
		ExtremeCase{"farRightMonitor", {2147480000, 0, 2147481000, 600}, {2147479000, 0, most, 1080}, 1.0f, 1.0, true,
					{2147480000, 0, 2147481000, 600}},
		ExtremeCase{"farLeftMonitorShrunk", {least, 0, least + 1000, 600}, {least, 0, least + 1920, 1080}, 2.0f, 1.0, true,
					{least, 0, least + 500, 300}}),
	[](const ::testing::TestParamInfo<ExtremeCase>& info) { return info.param.name; });

}  // namespace
