/*
 * Runs wall commands by number and checks the code they answer, the reply and the state they leave
 * in the container, its panes and their players. A table covers commands that need one call and
 * one check; the tests after it issue several commands in a row, because a zoom must be started
 * before it moves, a fish eye created before the mouse acts on it, and a screen lease shows in
 * what a tour does. Commands go straight to App::executeCommand on the test's thread, without the
 * queue. The fixture clears the reply before each command, so a reply seen in a check belongs to
 * the last one.
 */
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>

#include "AppTestFixture.h"
#include "Protocol/ZLPacket.h"

using namespace Zelmora::Protocol;
using namespace WidgetTest;
using Public::Plinth::ErrorInfo;

namespace {

// One command of the table: what runs first, the command, the code it answers and
// what must hold afterwards.
struct CommandCase {
	std::string name;
	// Live panes opened before the command, showing cameras 1 to this number; 0 leaves the wall
	// empty.
	int panesBefore;
	int number;
	// Called inside the test, so each run gets a body of its own. It must be callable even for a
	// command without body, where it returns null.
	std::function<std::shared_ptr<ZLPacket>()> body;
	// The command addresses the first pane (true) or names a pane that does not exist.
	bool firstPane;
	// 0 for success; the failures in this table answer -1.
	int expectedCode;
	// May be null when the code says enough. It gets the fixture to reach the panes and the last
	// reply.
	std::function<void(AppTestFixture&)> check;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

// The body type has to be named at the call, since a lambda argument does not let it be deduced.
// Without a fill function the body keeps its default values.
template <typename T>
std::function<std::shared_ptr<ZLPacket>()> bodyOf(std::function<void(T&)> fill = nullptr) {
	// Captures fill by value, as the result is called long after bodyOf has returned.
	return [fill]() {
		std::shared_ptr<T> body = std::make_shared<T>();
		if (fill) fill(*body);
		return std::shared_ptr<ZLPacket>(body);
	};
}

std::function<std::shared_ptr<ZLPacket>()> noBody() {
	return []() { return std::shared_ptr<ZLPacket>(); };
}

std::function<void(AppTestFixture&)> panesAre(int count) {
	return [count](AppTestFixture& f) { EXPECT_EQ(f.panes().size(), count); };
}

// Null on an empty wall, so a check that may meet one has to assert the player before using it.
std::shared_ptr<Zelmora::Player::ZLPlayer> firstPlayer(AppTestFixture& f) {
	return f.panes().isEmpty() ? nullptr : f.panes().front()->zlPlayer();
}

class CommandTableTest : public AppTestFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTableTest, AnswersAndActs) {
	const CommandCase& c = GetParam();
	if (c.panesBefore > 0) addLivePanes(c.panesBefore);
	// A row that asks for the first pane on an empty wall also falls back to the unknown id.
	std::string paneId = c.firstPane && !panes().isEmpty() ? panes().front()->windowPaneId() : "no-such-pane";
	std::shared_ptr<ZLPacket> body = c.body();
	// run() takes a plain pointer; the local shared pointer keeps the body alive during the call.
	ErrorInfo result = run(c.number, body.get(), paneId);
	EXPECT_EQ(result.errorCode(), c.expectedCode);
	if (c.check) c.check(*this);
}

// Rows for missing bodies and unknown numbers also look at the panes or the player where they can,
// to show that a refused command changes nothing. The last argument turns the row's name into the
// test's name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
	Commands, CommandTableTest,
	::testing::Values(
		CommandCase{"unknown0", 1, 0, noBody(), true, -1, panesAre(1)},
		CommandCase{"unknown2", 1, 2, noBody(), true, -1, panesAre(1)},
		CommandCase{"unknown33", 1, 33, noBody(), true, -1, panesAre(1)},
		CommandCase{"unknown208", 1, 208, noBody(), true, -1, panesAre(1)},
		CommandCase{"closeAllAndPlayLive", 3, 1,
					bodyOf<ZLProtoMuralonLivePlayInfos>([](ZLProtoMuralonLivePlayInfos& b) {
						// Three panes are open before, so a count of 2 shows that they were closed
						// first; merely adding these would give 5.
						b.sources = {liveSource(7), liveSource(8)};
					}),
					false, 0, panesAre(2)},
		CommandCase{"closeAllAndPlayLiveWithoutBody", 3, 1, noBody(), false, -1, panesAre(3)},
		CommandCase{"closeWindowsEmptyListClosesAll", 3, 3, bodyOf<ZLProtoMuralonWindowInfos>(), false, 0, panesAre(0)},
		CommandCase{"startDigitalZoom", 1, 30, bodyOf<ZLProtoPlayerDigitalZoom>(), true, 0,
					[](AppTestFixture& f) {
						ASSERT_TRUE(firstPlayer(f));
						EXPECT_TRUE(firstPlayer(f)->digitalZoom().active);
						// The row fills in no field, so 0.5 is the factor a start gives by
						// default.
						EXPECT_FLOAT_EQ(firstPlayer(f)->digitalZoom().factor, 0.5f);
					}},
		CommandCase{"startDigitalZoomWithoutBody", 1, 30, noBody(), true, -1,
					[](AppTestFixture& f) { EXPECT_FALSE(firstPlayer(f)->digitalZoom().active); }},
		CommandCase{"startDigitalZoomUnknownPane", 1, 30, bodyOf<ZLProtoPlayerDigitalZoom>(), false, -1, nullptr},
		CommandCase{"setDigitalZoomBeforeStartFails", 1, 31,
					bodyOf<ZLProtoPlayerDigitalZoom>([](ZLProtoPlayerDigitalZoom& b) { b.zoom = 0.5f; }), true, -1,
					nullptr},
		CommandCase{"stopDigitalZoom", 1, 35, noBody(), true, 0, nullptr},
		CommandCase{"stopDigitalZoomUnknownPane", 1, 35, noBody(), false, -1, nullptr},
		CommandCase{"createFishEye", 1, 100,
					bodyOf<ZLProtoFishEyeCreate>([](ZLProtoFishEyeCreate& b) {
						// The first value becomes the centre's x and the third the radius, as the
						// check below reads them back.
						b.value1 = 0.4f;
						b.value2 = 0.6f;
						b.value3 = 0.3f;
					}),
					true, 0,
					[](AppTestFixture& f) {
						Zelmora::Player::FishEyeState state = firstPlayer(f)->fishEyeState();
						EXPECT_TRUE(state.created);
						EXPECT_FLOAT_EQ(state.centreX, 0.4f);
						EXPECT_FLOAT_EQ(state.radius, 0.3f);
					}},
		CommandCase{"fishEyeControlBeforeCreateFails", 1, 102, bodyOf<ZLProtoFishEyeGeneralControl>(), true, -1, nullptr},
		CommandCase{"closeFishEye", 1, 101, noBody(), true, 0, nullptr},
		CommandCase{"playLiveAddsLiveAndPublishPanes", 1, 200,
					bodyOf<ZLProtoMuralonLivePlayInfos>([](ZLProtoMuralonLivePlayInfos& b) {
						ZLProtoLayoutNodeSource publish = typedSource(2, "");
						publish.publish.text1 = "stream";
						// Five sources raise the count from 1 to 4, so not each of them gives a
						// pane, and the command still answers 0.
						b.sources = {liveSource(9), publish, typedSource(5, ""), typedSource(3, "view-1"),
									 typedSource(6, "")};
					}),
					false, 0, panesAre(4)},
		CommandCase{"playLiveOneTourPlanWithoutServerAddsNothing", 1, 200,
					bodyOf<ZLProtoMuralonLivePlayInfos>(
						[](ZLProtoMuralonLivePlayInfos& b) { b.sources = {typedSource(4, "tour-1")}; }),
					false, 0, panesAre(1)},
		CommandCase{"playLiveTwoTourPlansAddNothing", 1, 200,
					bodyOf<ZLProtoMuralonLivePlayInfos>([](ZLProtoMuralonLivePlayInfos& b) {
						// Tour plans do not become panes themselves: the one pane from before
						// stays alone.
						b.sources = {typedSource(4, "tour-1"), typedSource(4, "tour-2")};
					}),
					false, 0, panesAre(1)},
		CommandCase{"saveClientViewWithoutPanes", 0, 201, noBody(), false, 0,
					[](AppTestFixture& f) {
						std::shared_ptr<ZLProtoMuralonWindowInfos> view =
							std::dynamic_pointer_cast<ZLProtoMuralonWindowInfos>(f.reply);
						// The cast gives null for a missing reply or one of another type, and the
						// assertion stops the check before it is used. An empty wall is a success
						// with an empty list, not an error.
						ASSERT_TRUE(view);
						EXPECT_TRUE(view->viewInfo.detail.nodes.empty());
					}},
		CommandCase{"saveClientViewListsThePanes", 2, 201, noBody(), false, 0,
					[](AppTestFixture& f) {
						std::shared_ptr<ZLProtoMuralonWindowInfos> view =
							std::dynamic_pointer_cast<ZLProtoMuralonWindowInfos>(f.reply);
						ASSERT_TRUE(view);
						ASSERT_EQ(view->viewInfo.detail.nodes.size(), 2u);
						// The saved nodes follow the order of the panes.
						EXPECT_EQ(view->viewInfo.detail.nodes[1].paneId, f.panes()[1]->windowPaneId());
					}},
		CommandCase{"restoreClientViewWithoutBody", 2, 202, noBody(), false, -1, panesAre(2)},
		CommandCase{"projectCrossesTheTexts", 2, 203,
					bodyOf<ZLProtoPlayerProjection>([](ZLProtoPlayerProjection& b) {
						// The texts move one place round: "two" arrives as text1, "three" as text2
						// and "one" as text3 of the source. Different words make a wrong pairing
						// visible.
						b.text1 = "one";
						b.text2 = "two";
						b.text3 = "three";
					}),
					false, 0,
					[](AppTestFixture& f) {
						// Both earlier panes are gone; the projection stands alone on the wall.
						ASSERT_EQ(f.panes().size(), 1);
						const ZLProtoLayoutNodeSource& source = f.panes().front()->source();
						EXPECT_EQ(source.type, 2);
						EXPECT_EQ(source.publish.text1, "two");
						EXPECT_EQ(source.publish.text2, "three");
						EXPECT_EQ(source.publish.text3, "one");
						EXPECT_TRUE(f.panes().front()->player()->isPlaying());
					}},
		CommandCase{"screenControlWithoutBody", 0, 205, noBody(), false, -1, nullptr},
		CommandCase{"setTopMost", 0, 206, noBody(), false, 0,
					[](AppTestFixture& f) {
						EXPECT_TRUE(f.container()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
						// Qt hides a widget when its window flags change, so the flag alone would
						// not show that the wall came back on the screen.
						EXPECT_TRUE(f.container()->isVisible());
					}},
		CommandCase{"clearTopMost", 0, 207, noBody(), false, 0,
					[](AppTestFixture& f) {
						EXPECT_FALSE(f.container()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
						EXPECT_TRUE(f.container()->isVisible());
					}}),
	[](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

using CommandTest = AppTestFixture;

TEST_F(CommandTest, CloseWindowsClosesOnlyTheNamedPanes) {
	addLivePanes(3);
	ZLProtoMuralonWindowInfos body;
	body.viewInfo.detail.nodes.resize(2);
	body.viewInfo.detail.nodes[0].paneId = panes()[1]->windowPaneId();
	// An id that matches no pane is skipped; it neither fails the command nor keeps the named pane
	// open.
	body.viewInfo.detail.nodes[1].paneId = "no-such-pane";
	// The ids are copied before the command because positions shift: the third pane, index 2, is
	// index 1 afterwards.
	std::string kept0 = panes()[0]->windowPaneId();
	std::string kept2 = panes()[2]->windowPaneId();
	ASSERT_FALSE(run(3, &body));
	ASSERT_EQ(panes().size(), 2);
	EXPECT_EQ(panes()[0]->windowPaneId(), kept0);
	EXPECT_EQ(panes()[1]->windowPaneId(), kept2);
}

TEST_F(CommandTest, CloseWindowsWithAnEmptyListAlsoStopsTheTour) {
	ZLProtoMuralonWindowInfos tour;
	tour.viewInfo.tour.plan.state = ZLProtoTourState_Running;
	tour.viewInfo.tour.plan.sources = {liveSource(1), liveSource(2)};
	ASSERT_FALSE(run(202, &tour));
	// Makes sure that a tour was there at all, or the check after the close would prove nothing.
	ASSERT_NE(container()->getTourPlayContainer()->getTourState(), ZLProtoTourState_None);
	ZLProtoMuralonWindowInfos none;
	ASSERT_FALSE(run(3, &none));
	EXPECT_EQ(container()->getTourPlayContainer()->getTourState(), ZLProtoTourState_None);
	EXPECT_TRUE(panes().isEmpty());
}

TEST_F(CommandTest, ZoomCoordinatesAreSharesOfThePane) {
	addLivePanes(1);
	const std::string id = panes().front()->windowPaneId();
	QRectF paneRect = panes().front()->paneRect();
	ASSERT_GT(paneRect.height(), 0);
	ZLProtoPlayerDigitalZoom start;
	ASSERT_FALSE(run(30, &start, id));
	ZLProtoPlayerDigitalZoom zoom;
	zoom.zoom = 0.25f;
	// For a zoom, -1 means that this coordinate is not given, so x stays at the 0.5 it had after
	// the start.
	zoom.x = -1.0f;
	zoom.y = 0.25f;
	ASSERT_FALSE(run(31, &zoom, id));
	Zelmora::Player::DigitalZoomState state = panes().front()->zlPlayer()->digitalZoom();
	EXPECT_FLOAT_EQ(state.factor, 0.25f);
	EXPECT_FLOAT_EQ(state.centreX, 0.5f) << "-1 keeps the centre";
	// The share is first scaled to whole pixels and then divided by the height again. With a
	// height of 599, 0.25 gives 149.75, cut to 149, and 149 / 599 is about 0.2487. Comparing with
	// 0.25 itself could miss the tolerance.
	unsigned y = static_cast<unsigned>(paneRect.height() * 0.25f);
	EXPECT_NEAR(state.centreY, y / paneRect.height(), 1e-3);
	ASSERT_FALSE(run(35, nullptr, id));
	EXPECT_FALSE(panes().front()->zlPlayer()->digitalZoom().active);
}

// A zoom (31) or origin (32) coordinate given as a share of the pane, in x or y.
struct CoordinateCase {
	std::string name;
	int number;
	bool inX;
	float share;  // a share of the pane's extent, or 0 with pixels set
	// Takes the place of share unless it is 0. It lets a row aim at a pixel boundary without
	// knowing the pane's size.
	double pixels;  // when set: the share that scales to this many pixels
	bool accepted;
};

void PrintTo(const CoordinateCase& c, std::ostream* out) { *out << c.name; }

class ZoomCoordinateTest : public AppTestFixture, public ::testing::WithParamInterface<CoordinateCase> {};

TEST_P(ZoomCoordinateTest, ACoordinateNoUnsignedHoldsIsRefusedAndChangesNothing) {
	const CoordinateCase& c = GetParam();
	addLivePanes(1);
	const std::string id = panes().front()->windowPaneId();
	QRectF rect = panes().front()->paneRect();
	ASSERT_GT(rect.width(), 0);
	ZLProtoPlayerDigitalZoom start;
	ASSERT_FALSE(run(30, &start, id));
	// Moves the zoom away from its starting values, so that a refused command that reset the state
	// would be noticed as well as one that applied its body.
	ZLProtoPlayerDigitalZoom zoom;
	zoom.zoom = 0.5f;
	zoom.x = 0.3f;
	zoom.y = 0.6f;
	ASSERT_FALSE(run(31, &zoom, id));
	// A copy, not a reference, so the next command cannot change it.
	const Zelmora::Player::DigitalZoomState before = panes().front()->zlPlayer()->digitalZoom();

	float share = c.share;
	// For a pane 800 wide, -1.5 pixels become a share of -0.001875.
	if (c.pixels != 0) share = static_cast<float>(c.pixels / (c.inX ? rect.width() : rect.height()));
	ErrorInfo result;
	if (c.number == 31) {
		ZLProtoPlayerDigitalZoom body;
		body.zoom = 0.25f;
		// The other coordinate is always a valid one, so a refusal can come just from the
		// coordinate under test.
		body.x = c.inX ? share : 0.5f;
		body.y = c.inX ? 0.5f : share;
		result = run(31, &body, id);
	} else {
		ZLProtoPlayerDigitalOrigin body;
		body.x = c.inX ? share : 0.1f;
		body.y = c.inX ? 0.1f : share;
		result = run(32, &body, id);
	}
	const Zelmora::Player::DigitalZoomState after = panes().front()->zlPlayer()->digitalZoom();
	if (c.accepted) {
		EXPECT_EQ(result.errorCode(), 0);
		// Accepted rows are about the code; where the zoom ends up is checked in the test above.
		return;
	}
	EXPECT_EQ(result.errorCode(), -1);
	EXPECT_TRUE(after.active);
	// Exact comparison is right here: nothing may have been computed anew. The refused body asked
	// for 0.25, the state must still hold the earlier factor.
	EXPECT_EQ(after.factor, before.factor);
	EXPECT_EQ(after.centreX, before.centreX);
	EXPECT_EQ(after.centreY, before.centreY);
}

// Every ordered comparison with NaN is false, so a range check that asks whether the value is too
// small or too large lets it through.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Converting a float to unsigned is undefined in C++ when the truncated value does not fit.
// Truncation goes towards zero, so -0.5 pixels become 0 and are accepted, while -1.5 become -1 and
// are refused. 4294967296 * 2 is twice the range of a 32-bit unsigned. A zoom share of -1 passes
// because it stands for a coordinate not given, whereas -2 has no such meaning.
INSTANTIATE_TEST_SUITE_P(
	Coordinates, ZoomCoordinateTest,
	::testing::Values(CoordinateCase{"ZoomXNotANumber", 31, true, notANumber, 0, false},
					  CoordinateCase{"ZoomYInfinite", 31, false, infinity, 0, false},
					  CoordinateCase{"ZoomXBelowMinusOne", 31, true, -2.0f, 0, false},
					  CoordinateCase{"ZoomYNegativeShare", 31, false, -0.5f, 0, false},
					  CoordinateCase{"ZoomXBeyondUnsigned", 31, true, 0, 4294967296.0 * 2, false},
					  CoordinateCase{"ZoomXLargestFloat", 31, true, std::numeric_limits<float>::max(), 0, false},
					  CoordinateCase{"OriginXMinusInfinite", 32, true, -infinity, 0, false},
					  CoordinateCase{"OriginYNotANumber", 32, false, notANumber, 0, false},
					  CoordinateCase{"OriginYBeyondUnsigned", 32, false, 1e12f, 0, false},
					  CoordinateCase{"OriginXOnePixelBelowZero", 32, true, 0, -1.5, false},
					  CoordinateCase{"ZoomXUnset", 31, true, -1.0f, 0, true},
					  CoordinateCase{"ZoomYLessThanAPixelBelowZero", 31, false, 0, -0.5, true},
					  CoordinateCase{"OriginXLessThanAPixelBelowZero", 32, true, 0, -0.5, true},
					  CoordinateCase{"OriginYWholePane", 32, false, 1.0f, 0, true}),
	[](const ::testing::TestParamInfo<CoordinateCase>& info) { return info.param.name; });

TEST_F(CommandTest, FishEyeMouseCommandsHandTheBodysPoint) {
	addLivePanes(1);
	const std::string id = panes().front()->windowPaneId();
	ZLProtoFishEyeCreate create;
	// The mouse commands need a fish eye on the pane; the table above shows a control command
	// failing without one.
	ASSERT_FALSE(run(100, &create, id));
	ZLProtoFishEyeMouseControl mouse;
	mouse.x = 10;
	mouse.y = 20;
	ASSERT_FALSE(run(109, &mouse, id));
	Zelmora::Player::FishEyeState state = panes().front()->zlPlayer()->fishEyeState();
	// The point arrives as sent, 10 and 20, and is not scaled by the pane's size as zoom
	// coordinates are.
	EXPECT_EQ(state.lastPoint.x, 10);
	EXPECT_EQ(state.lastPoint.y, 20);
	EXPECT_EQ(state.lastPoint.reserved, 0);
	ZLProtoFishEyeMouseWheel wheel;
	wheel.delta = 120;
	ASSERT_FALSE(run(112, &wheel, id));
	EXPECT_EQ(panes().front()->zlPlayer()->fishEyeState().wheelTotal, 120);
}

TEST_F(CommandTest, APublishedPaneHasNoFishEye) {
	ZLProtoPlayerProjection projection;
	projection.text2 = "stream";
	// Leaves a single published pane, so the front pane below is the projected one.
	ASSERT_FALSE(run(203, &projection));
	ZLProtoFishEyeCreate create;
	EXPECT_EQ(run(100, &create, panes().front()->windowPaneId()).errorCode(), -1);
}

struct CaptureCase {
	std::string name;
	int32_t format;
	// The bytes the encoded picture must begin with. Format 7 has no encoder of its own and must
	// come out as JPEG.
	QByteArray magic;
};

void PrintTo(const CaptureCase& c, std::ostream* out) { *out << c.name; }

class CaptureTest : public AppTestFixture, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureTest, EncodesTheWholeContainer) {
	addLivePanes(2);
	ZLProtoPlayerPlayCaptureMemoryRequest request;
	request.format = GetParam().format;
	ASSERT_FALSE(run(11, &request));
	std::shared_ptr<ZLProtoPlayerPlayCaptureMemory> capture =
		std::dynamic_pointer_cast<ZLProtoPlayerPlayCaptureMemory>(reply);
	ASSERT_TRUE(capture);
	// The picture's bytes may contain zeros, so the length is passed along instead of being found
	// by a terminator.
	QByteArray bytes(capture->data.data(), static_cast<int>(capture->data.size()));
	EXPECT_TRUE(bytes.startsWith(GetParam().magic));
	QImage image = QImage::fromData(bytes);
	// The size of the whole wall set up by the fixture. With two panes open, a picture of just one
	// pane would not have it.
	EXPECT_EQ(image.size(), QSize(800, 600));
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureTest,
						 ::testing::Values(CaptureCase{"jpg", 0, QByteArray("\xFF\xD8", 2)},
										   CaptureCase{"png", 1, QByteArray("\x89PNG", 4)},
										   CaptureCase{"bmp", 2, QByteArray("BM")},
										   CaptureCase{"otherIsJpg", 7, QByteArray("\xFF\xD8", 2)}),
						 [](const ::testing::TestParamInfo<CaptureCase>& info) { return info.param.name; });

TEST_F(CommandTest, CaptureWithoutPanesOrBodyFails) {
	ZLProtoPlayerPlayCaptureMemoryRequest request;
	// First a valid request on an empty wall, then a wall with a pane but no request. Each lacks
	// one thing, so both conditions are tested separately, and neither may leave a reply.
	EXPECT_EQ(run(11, &request).errorCode(), -1);
	EXPECT_FALSE(reply);
	addLivePanes(1);
	EXPECT_EQ(run(11).errorCode(), -1);
	EXPECT_FALSE(reply);
}

TEST_F(CommandTest, ScreenControlLeasesPauseARunningTourAndShowTheLabel) {
	ZLProtoMuralonWindowInfos tour;
	tour.viewInfo.tour.plan.state = ZLProtoTourState_Running;
	tour.viewInfo.tour.plan.sources = {liveSource(1), liveSource(2)};
	ASSERT_FALSE(run(202, &tour));
	ZLProtoScreenControl control;
	// The lease is taken and given back under the same key; hold tells which of the two it is.
	control.key = "console-3";
	control.hold = true;
	ASSERT_FALSE(run(205, &control));
	EXPECT_EQ(container()->getTourPlayContainer()->getTourState(), PlayWindowContainer_Tour::TourState_Paused);
	// The label is found by its object name among the container's children. Exactly one may exist
	// while the tour is paused.
	EXPECT_EQ(container()->findChildren<QLabel*>("label_muralon_tourpause").size(), 1);
	// A restored view with a tour while the lease holds starts paused.
	ASSERT_FALSE(run(202, &tour));
	EXPECT_EQ(container()->getTourPlayContainer()->getTourState(), PlayWindowContainer_Tour::TourState_Paused);
	control.hold = false;
	ASSERT_FALSE(run(205, &control));
	// This tour was restored during the lease and has not run before. Giving back the lease starts
	// it and removes the label.
	EXPECT_EQ(container()->getTourPlayContainer()->getTourState(), PlayWindowContainer_Tour::TourState_Running);
	EXPECT_TRUE(container()->findChildren<QLabel*>("label_muralon_tourpause").isEmpty());
}

TEST_F(CommandTest, ScreenControlWithoutTourOnlyChangesLeases) {
	ZLProtoScreenControl control;
	control.key = "console-3";
	control.hold = true;
	ASSERT_FALSE(run(205, &control));
	// The lease is accepted, but without a tour there is nothing to pause and so no label.
	EXPECT_TRUE(container()->findChildren<QLabel*>("label_muralon_tourpause").isEmpty());
	// The lease holds: a tour started now through a restored view is paused at once.
	ZLProtoMuralonWindowInfos tour;
	tour.viewInfo.tour.plan.state = ZLProtoTourState_Running;
	tour.viewInfo.tour.plan.sources = {liveSource(1)};
	ASSERT_FALSE(run(202, &tour));
	EXPECT_EQ(container()->getTourPlayContainer()->getTourState(), PlayWindowContainer_Tour::TourState_Paused);
}

// The identify label is a top-level window, not a child of the container, so all top-level widgets
// are searched. Hidden labels are left out because a widget may still exist after it was closed.
// The text is the wall's name, which the fixture derives from the test's name.
QList<QLabel*> identifyLabels(const std::string& name) {
	QList<QLabel*> labels;
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QLabel* label = qobject_cast<QLabel*>(widget);
		if (label != nullptr && label->isVisible() && label->text() == QString::fromStdString(name)) labels.append(label);
	}
	return labels;
}

TEST_F(CommandTest, IdentifyTwiceKeepsOneLabelUntilThreeSecondsAfterTheSecond) {
	const std::string name = createInfo.virtualScreen.config.name;
	QElapsedTimer clock;
	clock.start();
	ASSERT_FALSE(run(204));
	// Read after the call, while second is read before its call. The first label's time thus
	// starts no later than first and the second's no earlier than second, which puts both bounds
	// below on the strict side.
	qint64 first = clock.elapsed();
	ASSERT_EQ(identifyLabels(name).size(), 1);
	QLabel* label = identifyLabels(name).front();
	EXPECT_GE(label->width(), 300);
	EXPECT_EQ(label->height(), 300);
	EXPECT_EQ(label->font().pixelSize(), 48) << "the style sheet sets the size over the identify font";
	EXPECT_EQ(label->geometry().center(), container()->geometry().center());
	// The gap keeps the two ends apart: the first label is over by about 3150 ms, the second lasts
	// until at least 1500 + 2850 = 4350 ms.
	processFor(1500);
	// The second label's 3000 ms start somewhere inside the call.
	qint64 second = clock.elapsed();
	ASSERT_FALSE(run(204));
	EXPECT_EQ(identifyLabels(name).size(), 1);
	// Past the first label's 3000 ms, before the second one's could end: a coarse Qt
	// timer may fire up to 5 % early or late. Labels change only while events are
	// processed, so what shows now is what showed when the clock was read.
	processUntil([&] { return clock.elapsed() >= first + 3150; }, 10000);
	// 2850 is 3000 less 5 %. On a stalled machine the second label could rightly be gone by now,
	// so the test stops here with its own message.
	ASSERT_LT(clock.elapsed() - second, 2850) << "the event loop was held up too long to tell";
	EXPECT_EQ(identifyLabels(name).size(), 1) << "the second label still shows";
	// At this point the second label has been up for roughly 1650 ms, so 3000 ms more are ample
	// for it to end.
	EXPECT_TRUE(processUntil([&] { return identifyLabels(name).isEmpty(); }, 3000));
	// The lower bound: a label that went away with the first one's timer would fail here.
	EXPECT_GE(clock.elapsed() - second, 2850);
}

// Identify raises the wall above everything and leaves it an ordinary window, also when
// an earlier command had made it top-most.
TEST_F(CommandTest, IdentifyLeavesTheWallNotTopMost) {
	// Sets the flag first, so that its absence after identify is a change and not just the initial
	// state.
	ASSERT_FALSE(run(206));
	ASSERT_TRUE(container()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	ASSERT_FALSE(run(204));
	EXPECT_FALSE(container()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	EXPECT_TRUE(container()->isVisible());
	// Once more from an ordinary window: the result must not depend on whether the flag was set
	// before.
	ASSERT_FALSE(run(204));
	EXPECT_FALSE(container()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	EXPECT_TRUE(container()->isVisible());
}

}  // namespace
