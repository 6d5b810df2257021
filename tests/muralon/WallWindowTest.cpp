/*
 * Runs real wall windows against a fake monitor list and checks placement, the tour pause label,
 * screen control leases and the language. A test makes a wall, which stays hidden, then hands it a
 * record through setVirtualScreen, which places and shows the container; the position is read back
 * through getWindowPlacement. Leases and language changes take effect while the event loop runs,
 * so those tests pump it with processFor or processUntil. The monitor list, the language and the
 * settings are shared beyond one test and are reset in TearDown.
 */
#include "Muralon/Muralon.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSharedMemory>
#include <QWidget>

#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/ObjectManager.h"
#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"
#include "Muralon/ClientBasics.h"
#include "Muralon/ClientMappings.h"
#include "WidgetTestSupport.h"
#include "os/FakeDisplayMonitors.h"
#include "os/WindowPlacement.h"

using namespace Zelmora::Protocol;
using namespace WidgetTest;
using Zelmora::Os::FakeDisplayMonitors;
using Zelmora::Os::Monitor;

namespace {

// Given both to the wall and to createHostMapping; the wall finds the host's mapping by this name.
const char serviceName[] = "Wall Test Muralon";

// Counts how often a placement asked for the monitors.
class CountingMonitors : public FakeDisplayMonitors {
public:
	using FakeDisplayMonitors::FakeDisplayMonitors;
	std::vector<Monitor> queryMonitors() override {
		++queries;
		return FakeDisplayMonitors::queryMonitors();
	}
	int queries = 0;
};

GeneralLanguage* language() {
	// The cast gives null when no such object is registered, and callers use the result unchecked,
	// so the object must exist before a test runs.
	return dynamic_cast<GeneralLanguage*>(ObjectManager::instance()->getBasicObject("GeneralLanguage"));
}

class WallWindowTest : public ::testing::Test {
protected:
	void SetUp() override {
		monitors = std::make_shared<CountingMonitors>(
			std::vector<Monitor>{FakeDisplayMonitors::monitor("DP-1", 0, 0, 1920, 1080)});
		// The test keeps its own pointer to the installed list, so it can change the monitors or
		// read the query count while a wall is alive.
		Zelmora::Os::setDisplayMonitors(monitors);
	}
	void TearDown() override {
		Zelmora::Os::setDisplayMonitors(nullptr);
		// The language object and the stored setting outlive the test. A wall applies the
		// configured language when constructed, so leftovers would change what later tests start
		// with.
		language()->switchLanguageByIndex(0);
		Zelmora::Muralon::clientSettings()->remove(Zelmora::Muralon::languageSettingKey);
	}

	std::unique_ptr<Muralon> makeWall(const ZLProtoMuralonVirtualScreen& record) {
		return std::unique_ptr<Muralon>(new Muralon(nullptr, record, serviceName));
	}

	Zelmora::Os::PlacementRect placed(Muralon& wall) {
		Zelmora::Os::WindowPlacement placement;
		Zelmora::Os::getWindowPlacement(wall.containerWidget(), placement);
		return placement.normalPosition;
	}

	static void expectRect(const Zelmora::Os::PlacementRect& actual, int left, int top, int right, int bottom) {
		EXPECT_EQ(actual.left, left);
		EXPECT_EQ(actual.top, top);
		EXPECT_EQ(actual.right, right);
		EXPECT_EQ(actual.bottom, bottom);
	}

	// A running tour of two live cameras, started through a restored view.
	void startTour(Muralon& wall) {
		std::shared_ptr<ZLProtoMuralonWindowInfos> view = std::make_shared<ZLProtoMuralonWindowInfos>();
		// A tour restored in the running state needs no separate start call. The ASSERTs below
		// leave just this helper on failure; the calling test goes on.
		view->viewInfo.tour.plan.state = ZLProtoTourState_Running;
		view->viewInfo.tour.plan.value1 = 60000;
		view->viewInfo.tour.plan.sources = {liveSource(1), liveSource(2)};
		ASSERT_FALSE(wall.restoreClientView(view));
		ASSERT_EQ(tourOf(wall)->getTourState(), ZLProtoTourState_Running);
	}

	static PlayWindowContainer_Tour* tourOf(Muralon& wall) {
		return containerOf(wall.containerWidget())->getTourPlayContainer();
	}
	static QList<QLabel*> pauseLabels(Muralon& wall) {
		// Returns all matches so that a duplicate label shows up in the count. Hidden children are
		// found too, so an empty list means the label is gone, not merely hidden.
		return wall.containerWidget()->findChildren<QLabel*>("label_muralon_tourpause");
	}

	std::shared_ptr<CountingMonitors> monitors;
};

TEST_F(WallWindowTest, TheContainerIsAHiddenFramelessToolWindowUntilPlaced) {
	std::unique_ptr<Muralon> wall = makeWall(screen("s1", "Left", {rect(0, 0, 1920, 1080)}));
	QWidget* container = wall->containerWidget();
	ASSERT_NE(container, nullptr);
	EXPECT_TRUE(container->isWindow());
	EXPECT_FALSE(container->isVisible());
	// Qt::Tool consists of several bits, some shared with other window types, so the masked flags
	// are compared with the full combination instead of being tested for non-zero.
	EXPECT_EQ(container->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
	EXPECT_EQ(containerOf(container)->screenType(), PlayWindowScreenType(5));
	EXPECT_EQ(containerOf(container)->options(), 0x200B8D);
}

TEST_F(WallWindowTest, OneMonitorAtScaleOneIsCoveredExactly) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	ASSERT_FALSE(wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 1920, 1080)})));
	EXPECT_TRUE(wall->containerWidget()->isVisible());
	expectRect(placed(*wall), 0, 0, 1920, 1080);
}

TEST_F(WallWindowTest, TwoMonitorsAtScaleOneGiveTheUnionOfTheAreas) {
	monitors->setMonitors({FakeDisplayMonitors::monitor("DP-1", 0, 0, 1920, 1080),
						   FakeDisplayMonitors::monitor("DP-2", 1920, 0, 3840, 1080)});
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	// Both monitors are touched, and at scale 1 each placement gives the same union, so their
	// order does not matter here.
	wall->setVirtualScreen(screen("s1", "Both", {rect(0, 0, 1920, 1080), rect(1920, 0, 3840, 1080)}));
	expectRect(placed(*wall), 0, 0, 3840, 1080);
}

TEST_F(WallWindowTest, AScaledMonitorShrinksTheAreaTowardsItsNearerEdges) {
	monitors->setMonitors({FakeDisplayMonitors::monitor("DP-1", 0, 0, 1920, 1080, 1.5)});
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	wall->setVirtualScreen(screen("s1", "TopLeft", {rect(100, 50, 900, 650)}));
	// Records hold edges, not sizes. The left and top edges are nearer, so the offsets shrink
	// towards them: 100 / 1.5 = 66.67 becomes 66 and 900 / 1.5 = 600.
	expectRect(placed(*wall), 66, 33, 600, 433);
	wall->setVirtualScreen(screen("s1", "BottomRight", {rect(1000, 600, 1900, 1060)}));
	expectRect(placed(*wall), 1306, 760, 1906, 1067);
}

TEST_F(WallWindowTest, TheLastTouchedMonitorDecides) {
	// The second monitor is scaled: its placement comes last and stays.
	monitors->setMonitors({FakeDisplayMonitors::monitor("DP-1", 0, 0, 1920, 1080),
						   FakeDisplayMonitors::monitor("DP-2", 1920, 0, 3840, 1080, 1.5)});
	// The first monitor alone would leave 0, 0, 3840, 1080. On the second the top and bottom
	// distances are both 0, and a tie takes the bottom edge, so top is 1080 - 1080 / 1.5 = 360.
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	wall->setVirtualScreen(screen("s1", "Both", {rect(0, 0, 1920, 1080), rect(1920, 0, 3840, 1080)}));
	// Right anchor on the second monitor: right 3840, left 3840 - 3840 / 1.5.
	expectRect(placed(*wall), 1280, 360, 3840, 1080);
}

TEST_F(WallWindowTest, AreasOffEveryMonitorPlaceNothingButShowTheWindow) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	// Gives the window a known position first, so the next call can show that an area touching no
	// monitor leaves it there.
	wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 800, 600)}));
	wall->setVirtualScreen(screen("s1", "Away", {rect(5000, 5000, 5100, 5100)}));
	EXPECT_TRUE(wall->containerWidget()->isVisible());
	expectRect(placed(*wall), 0, 0, 800, 600);
}

TEST_F(WallWindowTest, ARecordWithoutMonitorsNeitherPlacesNorShows) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	EXPECT_FALSE(wall->setVirtualScreen(screen("s1", "None", {})));
	EXPECT_FALSE(wall->containerWidget()->isVisible());
	// The empty list is noticed before the monitors are asked for at all.
	EXPECT_EQ(monitors->queries, 0);
}

TEST_F(WallWindowTest, AScreenGeometryChangePlacesTheWindowAgainOncePerChange) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 800, 600)}));
	// Placing a second time is deliberate: a signal connection made per placement would answer the
	// single change below with two queries.
	wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 800, 600)}));
	int before = monitors->queries;
	monitors->setMonitors({FakeDisplayMonitors::monitor("DP-1", 0, 0, 1920, 1080, 1.5)});
	QScreen* screen = QGuiApplication::primaryScreen();
	// The signal is emitted by hand with unchanged geometry. The wall then places its last record
	// again on the new monitor list, so 800 / 1.5 = 533.33 becomes 533 and 600 / 1.5 = 400.
	emit screen->geometryChanged(screen->geometry());
	EXPECT_EQ(monitors->queries, before + 1) << "connected once although placed twice";
	expectRect(placed(*wall), 0, 0, 533, 400);
}

// A record whose area no window's 32-bit rectangle can take on that monitor.
struct ExtremeRecord {
	std::string name;
	// Lengths are divided by this, so 0.5 doubles the area.
	double monitorScale;
	Zelmora::Protocol::ZLProtoRect area;
};

void PrintTo(const ExtremeRecord& c, std::ostream* out) { *out << c.name; }

// Uses WithParamInterface because the fixture already derives from ::testing::Test; TestWithParam
// would bring in that base a second time.
class ExtremeRecordTest : public WallWindowTest, public ::testing::WithParamInterface<ExtremeRecord> {};

TEST_P(ExtremeRecordTest, LeavesTheWindowWhereItWasAndAnswersZero) {
	const ExtremeRecord& c = GetParam();
	monitors->setMonitors({FakeDisplayMonitors::monitor("DP-1", 0, 0, 1920, 1080, c.monitorScale)});
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	ASSERT_FALSE(wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 800, 600)})));
	const Zelmora::Os::PlacementRect before = placed(*wall);
	// The refused area is not reported as an error: the call still succeeds and the window stays
	// shown at its earlier position.
	EXPECT_FALSE(wall->setVirtualScreen(screen("s1", "Extreme", {c.area})));
	EXPECT_TRUE(wall->containerWidget()->isVisible());
	expectRect(placed(*wall), before.left, before.top, before.right, before.bottom);
}

// The edges all fit 32 bits, but the resulting lengths do not: INT32_MIN to INT32_MAX spans
// 4294967295, -2147483000 to 1920 spans 2147484920, and 2147483000 / 0.5 gives 4294966000.
INSTANTIATE_TEST_SUITE_P(
	Records, ExtremeRecordTest,
	::testing::Values(ExtremeRecord{"wholeRangeWide", 1.0, rect(INT32_MIN, 0, INT32_MAX, 600)},
					  ExtremeRecord{"grownPast32BitsByTheScale", 0.5, rect(0, 0, 2147483000, 600)},
					  ExtremeRecord{"widerThan32BitsTowardsTheLeft", 1.0, rect(-2147483000, 0, 1920, 1080)},
					  ExtremeRecord{"tallerThan32BitsUpwards", 0.5, rect(0, INT32_MIN, 1920, 1080)}),
	[](const ::testing::TestParamInfo<ExtremeRecord>& info) { return info.param.name; });

TEST_F(WallWindowTest, TheTourPauseLabelIsMadeOnceAndSitsAboveTheBottom) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 1200, 800)}));
	wall->showTourPauseLabel(false);
	EXPECT_TRUE(pauseLabels(*wall).isEmpty());
	wall->showTourPauseLabel(true);
	ASSERT_EQ(pauseLabels(*wall).size(), 1);
	QLabel* label = pauseLabels(*wall).front();
	QPoint first = label->pos();
	// Centred across the 1200 pixel width, with the label's top edge 100 pixels above the bottom,
	// at y = 700.
	EXPECT_EQ(first.x(), (1200 - label->width()) / 2);
	EXPECT_EQ(first.y(), 800 - 100);
	EXPECT_EQ(label->font().pixelSize(), 32);
	EXPECT_EQ(label->text(), QString("Tour is paused during screen control."));
	wall->showTourPauseLabel(true);
	EXPECT_EQ(pauseLabels(*wall).size(), 1);
	EXPECT_EQ(pauseLabels(*wall).front()->pos(), first);
	wall->showTourPauseLabel(false);
	EXPECT_TRUE(pauseLabels(*wall).isEmpty());
}

TEST_F(WallWindowTest, ScreenControlPausesARunningTourWhileALeaseExists) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 800, 600)}));
	startTour(*wall);
	std::shared_ptr<ZLProtoScreenControl> hold = std::make_shared<ZLProtoScreenControl>();
	hold->key = "operator-1";
	hold->hold = true;
	ASSERT_FALSE(wall->screenControl(hold));
	EXPECT_EQ(tourOf(*wall)->getTourState(), PlayWindowContainer_Tour::TourState_Paused);
	EXPECT_EQ(pauseLabels(*wall).size(), 1);
	// The same key with hold cleared gives the lease back. No other lease is left, so the tour
	// resumes at once, without waiting for a lapse.
	hold->hold = false;
	ASSERT_FALSE(wall->screenControl(hold));
	EXPECT_EQ(tourOf(*wall)->getTourState(), PlayWindowContainer_Tour::TourState_Running);
	EXPECT_TRUE(pauseLabels(*wall).isEmpty());
	EXPECT_TRUE(wall->screenControl(nullptr).error());
}

TEST_F(WallWindowTest, ALeaseLapsesAfterFiveSecondsAndTheTourResumes) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 800, 600)}));
	startTour(*wall);
	std::shared_ptr<ZLProtoScreenControl> hold = std::make_shared<ZLProtoScreenControl>();
	hold->key = "operator-1";
	hold->hold = true;
	wall->screenControl(hold);
	processFor(4500);
	EXPECT_EQ(tourOf(*wall)->getTourState(), PlayWindowContainer_Tour::TourState_Paused) << "not yet";
	// The hold is not renewed. Together with the 4500 ms above this waits up to 6000 ms, which
	// leaves a second beyond the five second lease for the wall to notice.
	EXPECT_TRUE(processUntil([&] { return tourOf(*wall)->getTourState() == PlayWindowContainer_Tour::TourState_Running; },
							 1500));
	EXPECT_TRUE(pauseLabels(*wall).isEmpty());
}

TEST_F(WallWindowTest, ATickWithoutLeasesNeverResumesAPausedTour) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	startTour(*wall);
	// Paused directly, with no lease involved, so resuming has to depend on a lease ending and not
	// on the mere absence of leases.
	tourOf(*wall)->pauseTour();
	processFor(300);
	EXPECT_EQ(tourOf(*wall)->getTourState(), PlayWindowContainer_Tour::TourState_Paused);
}

TEST_F(WallWindowTest, TheLanguageFollowsTheHostMappingOncePerChange) {
	QSharedMemory host;
	// Must come before the wall is made: a mapping created after construction is not picked up.
	ASSERT_FALSE(Zelmora::Muralon::createHostMapping(host, serviceName, 0, static_cast<uint32_t>(::getpid())));
	AuxGlobalSignalObject* signals_ =
		dynamic_cast<AuxGlobalSignalObject*>(ObjectManager::instance()->getBasicObject("AuxGlobalSignalObject"));
	int announced = 0;
	// Bound before construction so that the wall's first language announcement is counted as well.
	QMetaObject::Connection counting = signals_->bindingLanguage([&] { ++announced; });
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	EXPECT_EQ(announced, 1) << "the configured language at construction";

	Zelmora::Muralon::writeWord(host.data(), Zelmora::Muralon::hostLanguageIndexOffset, 2);
	EXPECT_TRUE(processUntil([&] { return language()->getCurrLanguageIndex() == 2; }, 1000));
	EXPECT_EQ(announced, 2);
	Zelmora::Muralon::writeWord(host.data(), Zelmora::Muralon::hostLanguageIndexOffset, 2);
	// Waits a fixed time because there is no event to wait for when nothing is expected to happen.
	processFor(300);
	EXPECT_EQ(announced, 2) << "the same index again changes nothing";

	wall->setVirtualScreen(screen("s1", "Left", {rect(0, 0, 1200, 800)}));
	wall->showTourPauseLabel(true);
	ASSERT_EQ(pauseLabels(*wall).size(), 1);
	EXPECT_EQ(pauseLabels(*wall).front()->text().toStdString(), "Die Tour ist während der Bildschirmsteuerung angehalten.");
	// The callback refers to a local counter, and TearDown switches the language after that local
	// is gone, so it has to be disconnected here.
	QObject::disconnect(counting);
}

TEST_F(WallWindowTest, AHostMappingMadeLaterIsNotFollowed) {
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	QSharedMemory host;
	// The host's index 1 differs from the current 0, so a wall that did attach late would show it
	// in the check below.
	ASSERT_FALSE(Zelmora::Muralon::createHostMapping(host, serviceName, 1, static_cast<uint32_t>(::getpid())));
	processFor(300);
	EXPECT_EQ(language()->getCurrLanguageIndex(), 0u);
}

TEST_F(WallWindowTest, TheConfiguredLanguageIsAppliedAtConstruction) {
	// Has to be stored before the wall is made, since the constructor applies it; TearDown removes
	// the key again.
	Zelmora::Muralon::clientSettings()->setValue(Zelmora::Muralon::languageSettingKey, 1);
	std::unique_ptr<Muralon> wall = makeWall(ZLProtoMuralonVirtualScreen());
	EXPECT_EQ(language()->getCurrLanguageIndex(), 1u);
}

}  // namespace
