/*
 * Checks the container that lays out live panes: restoring and saving views, adding and closing
 * panes, pane ids, rectangles and signals. The Container fixture attaches its spies before a test
 * acts, so a test calls one operation and then compares the panes, the saved view and the signal
 * counts. Restoring a view that holds a tour does not run the tour; the container asks for it
 * through signalStartTour and later signalStopTour. The parameterized LayoutChanged suite runs one
 * operation per case on a container with two panes and counts the layout signals it causes.
 */
#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "PlayWindowTestUtil.h"
#include "QtTestSupport.h"

using namespace playwindowtest;

namespace {

::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment());

// A 2 x 2 layout in units of 100, panes of several kinds, a running tour, paging
// and carried container values.
ZLProtoClientViewInfo richView() {
	ZLProtoClientViewInfo v;
	v.flag1 = true;
	// The view's own source is of the View kind and so is the last node's below, but the ids
	// differ, so mixing the two up would show.
	v.source = named(ZLProtoLayoutNodeSourceType_View, "view-7");
	v.container.value1 = 4;
	v.container.value5 = -3;
	v.detail.value1 = 2;
	v.detail.value2 = 2;
	v.detail.text = "quad";
	// The four rectangles tile a square of 200 by 200 units. The tests depend on this order: panes
	// come back as w-a, w-b, w-c, w-d.
	v.detail.nodes = {
		viewNode("w-a", camera(1001, 1), rect(0, 0, 100, 100)),
		viewNode("w-b", publish("Lobby stream", "rtsp://cam/b", "b"), rect(100, 0, 200, 100)),
		viewNode("w-c", camera(1003, 0, ZLProtoLayoutNodeSourceType_LiveStream), rect(0, 100, 100, 200)),
		viewNode("w-d", named(ZLProtoLayoutNodeSourceType_View, "view-9"), rect(100, 100, 200, 200)),
	};
	// These fields have no visible effect in the tests here; they are set so that a restore
	// followed by a save has to carry them through unchanged.
	v.detail.nodes[1].value = 17;
	v.detail.nodes[1].flag = true;
	v.detail.nodes[2].node.display.flag = true;
	v.detail.nodes[2].node.display.showPoint.x = 5;
	v.detail.nodes[3].node.fisheye.text = "carried";
	v.detail.nodes[3].node.audio.value2 = 9;
	// The plan is marked as running, yet a restore is expected to leave the container's own tour
	// player idle and just emit the request.
	v.tour.plan = tourPlan({camera(1), camera(2)}, 5000, ZLProtoTourState_Running);
	v.tour.value1 = 11;
	v.paging.flag = true;
	v.paging.value1 = 3;
	v.paging.sources = {camera(5), publish("p")};
	return v;
}

class Container : public ::testing::Test {
protected:
	// Declared before the spies: members are initialized in this order and destroyed in reverse,
	// so the spies attach to a live container and are gone before it is.
	std::unique_ptr<_PlayWindowContainer_OpenGL> container = makeContainer();
	QSignalSpy layoutChanged{container.get(), &_PlayWindowContainer_OpenGL::signalPlayWindowLayoutChanged};
	QSignalSpy stopTour{container.get(), &_PlayWindowContainer_OpenGL::signalStopTour};
	// Plans and flags of signalStartTour, in order.
	std::vector<std::pair<ZLProtoTourPlanInfo, bool>> startTour;

	void SetUp() override {
		// Connected without a context object, so the lambda runs directly inside the emission and
		// the entry is in startTour as soon as the emitting call returns.
		QObject::connect(container.get(), &_PlayWindowContainer_OpenGL::signalStartTour,
			[this](const ZLProtoTourPlanInfo& plan, bool paused) { startTour.emplace_back(plan, paused); });
	}
};

TEST_F(Container, SaveAfterRestoreGivesBackTheClientView) {
	ZLProtoClientViewInfo v = richView();
	container->restoreLiveClientViewInfo(v);
	ZLProtoClientViewInfo saved = container->saveLiveClientViewInfo();
	// Compares the saved view with the input, which includes the pane ids, the tour plan and the
	// paging values, although the container builds real panes in between.
	EXPECT_TRUE(zlFieldsEqual(saved, v));
	EXPECT_EQ(paneIds(*container), (std::vector<std::string>{"w-a", "w-b", "w-c", "w-d"}));

	// And once more through a second container.
	auto other = makeContainer();
	// A fresh container has no earlier state to lean on, so the saved view alone must be enough to
	// rebuild the same result.
	other->restoreLiveClientViewInfo(saved);
	EXPECT_TRUE(zlFieldsEqual(other->saveLiveClientViewInfo(), v));
}

TEST_F(Container, RestoreWithTourAsksForItSynchronouslyAndDoesNotStartIt) {
	ZLProtoClientViewInfo v = richView();
	container->restoreLiveClientViewInfo(v);
	// No events are processed between the restore and this check, so the signal must come from
	// within the restore call.
	ASSERT_EQ(startTour.size(), 1u);
	EXPECT_TRUE(zlFieldsEqual(startTour[0].first, v.tour.plan));
	EXPECT_FALSE(startTour[0].second);
	EXPECT_EQ(stopTour.count(), 0);
	// The saved plan says running, but the tour player stays idle until a receiver of the signal
	// starts it.
	EXPECT_EQ(container->getTourPlayContainer()->getTourState(), ZLProtoTourState_None);

	// A view without a tour, restored while one is wanted, asks for it to stop.
	ZLProtoClientViewInfo plain = v;
	plain.tour = ZLProtoClientTourInfo();
	container->restoreLiveClientViewInfo(plain);
	EXPECT_EQ(startTour.size(), 1u);
	EXPECT_EQ(stopTour.count(), 1);
	// The restore above already gave up the wanted tour, so repeating it has nothing to stop and
	// the count stays at 1.
	container->restoreLiveClientViewInfo(plain);
	EXPECT_EQ(stopTour.count(), 1);
}

TEST_F(Container, PanesFollowTheNodeRectangles) {
	container->restoreLiveClientViewInfo(richView());
	QList<PlayWindowPane*> panes = container->getAllPlayWindow();
	ASSERT_EQ(panes.size(), 4);
	// The layout spans 200 by 200 units and the container is 800 by 600 pixels, so one unit is 4
	// pixels wide and 3 high. The last node, from (100, 100) to (200, 200), lands at (400, 300)
	// with a size of 400 by 300.
	EXPECT_EQ(panes[0]->paneRect(), QRectF(0, 0, 400, 300));
	EXPECT_EQ(panes[1]->paneRect(), QRectF(400, 0, 400, 300));
	EXPECT_EQ(panes[2]->paneRect(), QRectF(0, 300, 400, 300));
	EXPECT_EQ(panes[3]->paneRect(), QRectF(400, 300, 400, 300));
	// A resize moves the panes but changes no layout.
	int before = layoutChanged.count();
	// Qt delivers the resize event of a hidden widget when it is shown, hence the show() and the
	// wait. The scale becomes 5 by 2.5, which puts the last pane at (500, 250) with a size of 500
	// by 250.
	container->resize(1000, 500);
	container->show();
	ASSERT_TRUE(waitUntil([&] { return panes[3]->paneRect() == QRectF(500, 250, 500, 250); }, 5000));
	EXPECT_EQ(layoutChanged.count(), before);
}

TEST_F(Container, RestoredPanesKeepTheirIdsAndMadePanesGetFreshOnes) {
	ZLProtoClientViewInfo v;
	// Given ids are kept as they are, even when two nodes share one; just the empty id is replaced
	// by a made one.
	v.detail.nodes = {viewNode("pane-1", camera(1)), viewNode("dup", camera(2)), viewNode("dup", camera(3)),
		viewNode("", camera(4))};
	container->restoreLiveClientViewInfo(v);
	std::vector<std::string> ids = paneIds(*container);
	ASSERT_EQ(ids.size(), 4u);
	EXPECT_EQ(ids[0], "pane-1");
	EXPECT_EQ(ids[1], "dup");
	EXPECT_EQ(ids[2], "dup");
	EXPECT_FALSE(ids[3].empty());

	container->addLivePlayWindowPans({camera(5), camera(6), camera(7)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	ids = paneIds(*container);
	ASSERT_EQ(ids.size(), 7u);
	// Holds the id made for the node without one and the ids of the three added panes. A set drops
	// duplicates, so a size of 4 proves that all four differ.
	std::set<std::string> made(ids.begin() + 3, ids.end());
	EXPECT_EQ(made.size(), 4u);
	for (const std::string& id : {std::string("pane-1"), std::string("dup")}) EXPECT_EQ(made.count(id), 0u) << id;
}

TEST_F(Container, PanesAddedOneByOneFormAGrid) {
	container->restoreLiveClientViewInfo(richView());
	// Appending gives up the restored 2 by 2 rectangles: all five panes are laid out again as a
	// grid.
	container->addLivePlayWindowPans({camera(9)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	QList<PlayWindowPane*> panes = container->getAllPlayWindow();
	ASSERT_EQ(panes.size(), 5);
	// Five panes: three columns, two rows.
	EXPECT_EQ(panes[0]->paneRect(), QRectF(0, 0, 800.0 / 3, 300));
	// Panes fill the grid row by row. Index 3 is column 0 of the second row and index 4 is column
	// 1; each cell is 800 / 3 wide and 600 / 2 high.
	EXPECT_EQ(panes[3]->paneRect(), QRectF(0, 300, 800.0 / 3, 300));
	EXPECT_EQ(panes[4]->paneRect(), QRectF(800.0 / 3, 300, 800.0 / 3, 300));
}

TEST_F(Container, SavedViewRestoresAViewOfTheServer) {
	ZLProtoViewInfo saved;
	saved.text1 = "view-3";
	ZLProtoLayoutNode left;
	left.source = camera(31);
	// Left spans one unit and right two, so the layout is 3 units wide and 1 high. At 800 by 600
	// that gives widths of 800 / 3 and 1600 / 3, both at full height.
	left.rect = rect(0, 0, 1, 1);
	ZLProtoLayoutNode right;
	right.source = publish("Stream 32");
	right.rect = rect(1, 0, 3, 1);
	saved.layout.nodes = {left, right};
	container->addLivePlayWindowPans({camera(1)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	// Forgets the signal caused by adding the pane above, so that the count below belongs to the
	// restore alone.
	layoutChanged.clear();

	QList<PlayWindowPane*> panes = container->restoreLiveViewInfo(saved);
	ASSERT_EQ(panes.size(), 2);
	// One signal covers the whole restore, though the container already held a pane and two new
	// ones are made.
	EXPECT_EQ(layoutChanged.count(), 1);
	EXPECT_EQ(panes[0]->source().camera.cameraId.id, 31);
	EXPECT_EQ(panes[1]->title(), QStringLiteral("Stream 32"));
	EXPECT_EQ(panes[0]->paneRect(), QRectF(0, 0, 800.0 / 3, 600));
	EXPECT_EQ(panes[1]->paneRect(), QRectF(800.0 / 3, 0, 1600.0 / 3, 600));
	// The nodes of a server view were given no pane ids here, so the container has to make
	// distinct ones.
	EXPECT_NE(panes[0]->windowPaneId(), panes[1]->windowPaneId());
}

TEST_F(Container, ClosesListedPanesOnceAndIgnoresOthers) {
	container->restoreLiveClientViewInfo(richView());
	auto other = makeContainer();
	other->addLivePlayWindowPans({camera(1)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	QList<PlayWindowPane*> panes = container->getAllPlayWindow();
	QRectF keptRect = panes[2]->paneRect();
	layoutChanged.clear();

	// The list names one pane twice and includes a pane of another container. Two panes close, the
	// foreign one stays where it is, and the whole call counts as one change.
	container->closePlayWindowPane({panes[1], panes[3], panes[1], other->getAllPlayWindow().first()}, PlayPaneOptType_Close);

	EXPECT_EQ(paneIds(*container), (std::vector<std::string>{"w-a", "w-c"}));
	EXPECT_EQ(layoutChanged.count(), 1);
	EXPECT_EQ(other->getAllPlayWindow().size(), 1);
	// The others keep their place: the closed ones leave holes.
	EXPECT_EQ(container->getAllPlayWindow()[1]->paneRect(), keptRect);
	EXPECT_EQ(container->saveLiveClientViewInfo().paging.value1, 3);

	// An empty list closes nothing and therefore reports no change.
	container->closePlayWindowPane({}, PlayPaneOptType_Close);
	EXPECT_EQ(layoutChanged.count(), 1);
}

TEST_F(Container, ClosingAllWithClearViewForgetsTheViewButNotTheTour) {
	ZLProtoClientViewInfo v = richView();
	container->restoreLiveClientViewInfo(v);
	// Plain closing removes the panes but keeps the view's source and paging, so a later save
	// still names the view.
	container->closeAllPlayWindow(PlayPaneOptType_Close);
	ZLProtoClientViewInfo kept = container->saveLiveClientViewInfo();
	EXPECT_TRUE(kept.detail.nodes.empty());
	EXPECT_TRUE(zlFieldsEqual(kept.paging, v.paging));
	EXPECT_TRUE(zlFieldsEqual(kept.source, v.source));

	container->restoreLiveClientViewInfo(v);
	// Clearing the view leaves the tour as the one thing that survives: the save must equal a
	// default view with just the tour filled in.
	container->closeAllPlayWindow(PlayPaneOptType_CloseAndClearView);
	ZLProtoClientViewInfo cleared = container->saveLiveClientViewInfo();
	ZLProtoClientViewInfo expected;
	expected.tour = v.tour;
	EXPECT_TRUE(zlFieldsEqual(cleared, expected));
}

TEST_F(Container, PaneKindsDecidePlayerAndFishEye) {
	// The publish source in the middle is skipped by this call, so three sources give two panes.
	// Publish panes are made by createPublishLivePlayWindowPan instead.
	QList<PlayWindowPane*> live = container->addLivePlayWindowPans(
		{camera(1), publish("not live"), camera(2, 0, ZLProtoLayoutNodeSourceType_LiveStream)}, PlayPaneAddType_Append,
		PlayerWindowType_Live, true);
	ASSERT_EQ(live.size(), 2);
	for (PlayWindowPane* pane : live) {
		ASSERT_TRUE(pane->zlPlayer());
		EXPECT_TRUE(pane->zlPlayer()->getFishEyeControl());
		EXPECT_TRUE(pane->player()->isPlaying());
	}

	PlayWindowPane* stream = container->createPublishLivePlayWindowPan(publish("", "Projector").publish,
		PlayPaneAddType_Append, PlayerWindowType_Live, true);
	ASSERT_NE(stream, nullptr);
	ASSERT_TRUE(stream->zlPlayer());
	// A publish pane has a player but no fish-eye control, so callers must check the control
	// before using it.
	EXPECT_FALSE(stream->zlPlayer()->getFishEyeControl());
	EXPECT_TRUE(stream->player()->play(true));
	// With the first text empty, the title comes from the second one.
	EXPECT_EQ(stream->title(), QStringLiteral("Projector"));

	PlayWindowPane* unnamed = container->createPublishLivePlayWindowPan(ZLProtoLayoutNodeSource_Publish(),
		PlayPaneAddType_Append, PlayerWindowType_Live, true);
	ASSERT_NE(unnamed, nullptr);
	// A publish source without any text cannot be played: play(true) returns false and the pane
	// stays stopped, while stopping it still succeeds.
	EXPECT_FALSE(unnamed->player()->play(true));
	EXPECT_FALSE(unnamed->player()->isPlaying());
	EXPECT_TRUE(unnamed->player()->play(false));

	ZLProtoClientViewInfo v;
	v.detail.nodes = {viewNode("v", named(ZLProtoLayoutNodeSourceType_View, "view-1"))};
	container->restoreLiveClientViewInfo(v);
	// A pane that stands for a view has no player at all, so zlPlayer() has to be tested before
	// use.
	EXPECT_FALSE(container->getAllPlayWindow().first()->zlPlayer());
}

TEST_F(Container, RefusesAddTypesItDoesNotKnow) {
	// The casts produce values that the container does not accept. A refusal shows as an empty
	// list or a null pointer, with no pane made and no signal sent.
	EXPECT_TRUE(container->addLivePlayWindowPans({camera(1)}, static_cast<PlayPaneAddType>(0), PlayerWindowType_Live, true).isEmpty());
	EXPECT_EQ(container->createPublishLivePlayWindowPan(publish("x").publish, PlayPaneAddType_Append,
				  static_cast<PlayerWindowType>(1), true),
		nullptr);
	EXPECT_TRUE(container->getAllPlayWindow().isEmpty());
	EXPECT_EQ(layoutChanged.count(), 0);
}

// Which operations count as a change of the layout.
struct LayoutChangeCase {
	// Also becomes the last part of the test's name, so it must be unique in the list and use just
	// letters, digits and underscores.
	std::string name;
	std::function<void(_PlayWindowContainer_OpenGL&)> act;
	// Counts signals, not panes: an operation on several panes is still expected to send one.
	int expectedSignals;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const LayoutChangeCase& c, std::ostream* out) { *out << c.name; }

void withTwoPanes(_PlayWindowContainer_OpenGL& c) {
	c.addLivePlayWindowPans({camera(1), camera(2)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
}

class LayoutChanged : public ::testing::TestWithParam<LayoutChangeCase> {};

TEST_P(LayoutChanged, SignalCount) {
	auto container = makeContainer();
	// Runs before the spy exists, so the signal for these two panes is not counted in any case.
	withTwoPanes(*container);
	QSignalSpy spy(container.get(), &_PlayWindowContainer_OpenGL::signalPlayWindowLayoutChanged);
	GetParam().act(*container);
	EXPECT_EQ(spy.count(), GetParam().expectedSignals);
}

INSTANTIATE_TEST_SUITE_P(Container, LayoutChanged,
	::testing::Values(
		LayoutChangeCase{"ShowAndPaint",
			[](_PlayWindowContainer_OpenGL& c) {
				c.show();
				// Waits for at least two pane paints, so that painting has really happened before
				// the count is compared. The grab afterwards forces one more pass.
				ASSERT_TRUE(waitUntil([&] { return c.paintedPaneCount() >= 2; }, 5000));
				c.grabFramebuffer();
			},
			0},
		LayoutChangeCase{"Resize", [](_PlayWindowContainer_OpenGL& c) { c.resize(300, 200); }, 0},
		LayoutChangeCase{"Hide", [](_PlayWindowContainer_OpenGL& c) { c.show(); c.hide(); }, 0},
		LayoutChangeCase{"AddSeveralInOneCall",
			[](_PlayWindowContainer_OpenGL& c) {
				c.addLivePlayWindowPans({camera(3), camera(4), camera(5)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
			},
			1},
		LayoutChangeCase{"AddNothingLive",
			[](_PlayWindowContainer_OpenGL& c) {
				// The publish source is refused here, so no pane appears and no signal may be
				// sent.
				c.addLivePlayWindowPans({publish("x")}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
			},
			0},
		LayoutChangeCase{"CreatePublish",
			[](_PlayWindowContainer_OpenGL& c) {
				c.createPublishLivePlayWindowPan(publish("x").publish, PlayPaneAddType_Append, PlayerWindowType_Live, true);
			},
			1},
		LayoutChangeCase{"CloseAll", [](_PlayWindowContainer_OpenGL& c) { c.closeAllPlayWindow(PlayPaneOptType_CloseAndClearView); }, 1},
		LayoutChangeCase{"CloseAllTwice",
			[](_PlayWindowContainer_OpenGL& c) {
				c.closeAllPlayWindow(PlayPaneOptType_Close);
				// The container is already empty, so the second call changes nothing and the total
				// stays at 1.
				c.closeAllPlayWindow(PlayPaneOptType_Close);
			},
			1},
		LayoutChangeCase{"RestoreSavedState", [](_PlayWindowContainer_OpenGL& c) { c.restoreLiveClientViewInfo(c.saveLiveClientViewInfo()); }, 1},
		LayoutChangeCase{"SaveOnly", [](_PlayWindowContainer_OpenGL& c) { c.saveLiveClientViewInfo(); }, 0},
		LayoutChangeCase{"DigitalZoomAndStop",
			[](_PlayWindowContainer_OpenGL& c) {
				auto player = c.getAllPlayWindow().first()->zlPlayer();
				// Digital zoom, the fish-eye view and stopping playback alter what a pane shows,
				// not where panes are, so they must not count as layout changes.
				player->startDigital(0.5f, 0xFFFFFFFFu, 0xFFFFFFFFu);
				player->getFishEyeControl()->create(0.5f, 0.5f, 0.5f);
				c.getAllPlayWindow().first()->player()->play(false);
			},
			0}),
	[](const ::testing::TestParamInfo<LayoutChangeCase>& info) { return info.param.name; });

TEST(EmptyContainer, ChangesNothingWhenClosedOrRestoredEmpty) {
	auto container = makeContainer();
	QSignalSpy spy(container.get(), &_PlayWindowContainer_OpenGL::signalPlayWindowLayoutChanged);
	container->closeAllPlayWindow(PlayPaneOptType_CloseAndClearView);
	// Restoring an empty view into an empty container is no change, while RestoreSavedState above
	// expects a signal because panes are replaced there.
	container->restoreLiveClientViewInfo(ZLProtoClientViewInfo());
	container->restoreLiveViewInfo(ZLProtoViewInfo());
	EXPECT_EQ(spy.count(), 0);
	EXPECT_EQ(container->screenType(), PlayWindowScreenType_Wall);
	// The constructor's options come back unaltered; this is the value that makeContainer passes
	// in.
	EXPECT_EQ(container->options(), 0x200B8D);
	EXPECT_FALSE(container->isVisible());
	EXPECT_TRUE(container->isWindow());
}

}  // namespace
