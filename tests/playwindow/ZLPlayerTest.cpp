/*
 * Exercises a player's digital zoom and its fish-eye control through their public calls, reading
 * results back from state snapshots, error codes and a change callback. Much of it is
 * table-driven: a row holds a name and a callable, and a parameterised test builds a new player,
 * brings it to the needed starting state, runs the callable and compares. Success is error code 0
 * and refusal is a negative code that leaves the compared state as it was. Fish-eye operations
 * other than create and close need a prior create on the same control, and the control works only
 * while its player lives.
 */
#include "ZLPlayer/ZLPlayer.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

using Public::Plinth::ErrorInfo;
using Public::Plinth::Value;
using Zelmora::Player::DigitalZoomState;
using Zelmora::Player::FishEyePoint;
using Zelmora::Player::FishEyeState;
using Zelmora::Player::IFishEyeControl;
using Zelmora::Player::ZLPlayer;

namespace {

// Stands for a coordinate the caller leaves out. Starting a zoom with it centres that axis at 0.5,
// while changing a running zoom with it keeps the axis where it was.
const unsigned Unset = ZLPlayer::UnsetPosition;
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Attributes are static, so no player is needed. The value stored through the named constant is
// read back through plain 0. A value of the wrong type and the unknown key 7 are both refused with
// a negative code, and reading key 7 gives an empty value.
TEST(ZLPlayerAttribute, OpenGLOutputTakesABool) {
	EXPECT_FALSE(ZLPlayer::setAttribute(ZLPlayer::Attribute_OpenGLOutput, Value(true)).error());
	EXPECT_TRUE(ZLPlayer::getAttribute(0).toBool());
	EXPECT_LT(ZLPlayer::setAttribute(0, Value("yes")).errorCode(), 0);
	EXPECT_LT(ZLPlayer::setAttribute(7, Value(true)).errorCode(), 0);
	EXPECT_TRUE(ZLPlayer::getAttribute(7).empty());
}

// Digital zoom on a pane of 800 x 600 pixels.
struct ZoomCase {
	// Becomes part of the test's name, so it must be unique in its table and hold only letters,
	// digits and underscores.
	std::string name;
	std::function<ErrorInfo(ZLPlayer&)> prepare;  // must succeed
	std::function<ErrorInfo(ZLPlayer&)> act;
	// When true, the test compares the state with the one before the call and ignores expected,
	// which is why such rows leave it as {}.
	bool refused;
	DigitalZoomState expected;
};

DigitalZoomState zoomState(bool active, float factor, float x, float y) {
	DigitalZoomState s;
	s.active = active;
	s.factor = factor;
	s.centreX = x;
	s.centreY = y;
	return s;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const ZoomCase& c, std::ostream* out) { *out << c.name; }

ErrorInfo nothing(ZLPlayer&) { return ErrorInfo(); }
// Serves both as the action of the first row and as the preparation of rows that need a running
// zoom. It leaves the centre at 0.5, 0.5, so the visible half spans 0.25 to 0.75 on both axes.
ErrorInfo startHalf(ZLPlayer& p) { return p.startDigital(0.5f, Unset, Unset); }

class DigitalZoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(DigitalZoom, ChangesStateOrRefuses) {
	const ZoomCase& c = GetParam();
	ZLPlayer player(true);
	// Pixel positions are turned into fractions of this size, so it has to be set before prepare
	// or act runs: x = 200 becomes 200 / 800 = 0.25 and y = 450 becomes 450 / 600 = 0.75.
	player.setViewSize(800, 600);
	ASSERT_FALSE(c.prepare(player).error());
	int changes = 0;
	// Installed after prepare, so that a change made by the preparation is not counted and a
	// refused call can be held to exactly zero notifications.
	player.setChangedCallback(Public::Plinth::Function<void (*)()>([&changes]() { ++changes; }));
	DigitalZoomState before = player.digitalZoom();

	ErrorInfo result = c.act(player);

	DigitalZoomState after = player.digitalZoom();
	if (c.refused) {
		EXPECT_LT(result.errorCode(), 0);
		EXPECT_EQ(changes, 0);
		EXPECT_EQ(after.active, before.active);
		EXPECT_FLOAT_EQ(after.factor, before.factor);
		EXPECT_FLOAT_EQ(after.centreX, before.centreX);
		EXPECT_FLOAT_EQ(after.centreY, before.centreY);
		return;
	}
	EXPECT_EQ(result.errorCode(), 0) << result.errorMessage();
	EXPECT_EQ(after.active, c.expected.active);
	EXPECT_FLOAT_EQ(after.factor, c.expected.factor);
	EXPECT_FLOAT_EQ(after.centreX, c.expected.centreX);
	EXPECT_FLOAT_EQ(after.centreY, c.expected.centreY);
}

// The centre is kept between factor / 2 and 1 - factor / 2, so the visible part never leaves the
// picture: with factor 0.5, pixel (0, 600) gives 0 and 1, which become 0.25 and 0.75. An origin
// names the top left corner, so half the factor is added: 400 / 800 + 0.25 = 0.75. For x = 790 the
// sum is 1.2375, which is cut to 0.75. Factors above 1 become 1, while zero, negative and NaN
// factors are refused.
INSTANTIATE_TEST_SUITE_P(Player, DigitalZoom,
	::testing::Values(
		ZoomCase{"StartShowsMiddleHalf", nothing, startHalf, false, zoomState(true, 0.5f, 0.5f, 0.5f)},
		ZoomCase{"StartAtPixel", nothing, [](ZLPlayer& p) { return p.startDigital(0.25f, 200, 450); }, false,
			zoomState(true, 0.25f, 0.25f, 0.75f)},
		ZoomCase{"StartKeepsShownPartInsidePicture", nothing, [](ZLPlayer& p) { return p.startDigital(0.5f, 0, 600); },
			false, zoomState(true, 0.5f, 0.25f, 0.75f)},
		ZoomCase{"FactorAboveOneShowsWholePicture", nothing, [](ZLPlayer& p) { return p.startDigital(3.0f, Unset, Unset); },
			false, zoomState(true, 1.0f, 0.5f, 0.5f)},
		ZoomCase{"StartWithZeroFactorRefused", nothing, [](ZLPlayer& p) { return p.startDigital(0.0f, Unset, Unset); }, true, {}},
		ZoomCase{"StartWithNegativeFactorRefused", nothing, [](ZLPlayer& p) { return p.startDigital(-0.5f, 1, 1); }, true, {}},
		ZoomCase{"StartWithNaNRefused", nothing, [](ZLPlayer& p) { return p.startDigital(NaN, 1, 1); }, true, {}},
		ZoomCase{"ZoomBeforeStartRefused", nothing, [](ZLPlayer& p) { return p.setDigitalPTZZoom(0.5f, 10, 10); }, true, {}},
		ZoomCase{"OriginBeforeStartRefused", nothing, [](ZLPlayer& p) { return p.setDigitalPTZOrigin(10, 10); }, true, {}},
		ZoomCase{"ZoomKeepsUnsetCoordinate", startHalf, [](ZLPlayer& p) { return p.setDigitalPTZZoom(0.25f, Unset, 450); },
			false, zoomState(true, 0.25f, 0.5f, 0.75f)},
		ZoomCase{"ZoomWithZeroFactorRefused", startHalf, [](ZLPlayer& p) { return p.setDigitalPTZZoom(0.0f, 10, 10); }, true, {}},
		ZoomCase{"OriginMovesTopLeftCorner", startHalf, [](ZLPlayer& p) { return p.setDigitalPTZOrigin(400, 0); }, false,
			zoomState(true, 0.5f, 0.75f, 0.25f)},
		ZoomCase{"OriginPastEdgeIsClamped", startHalf, [](ZLPlayer& p) { return p.setDigitalPTZOrigin(790, Unset); }, false,
			zoomState(true, 0.5f, 0.75f, 0.5f)},
		ZoomCase{"StopShowsWholePicture", startHalf, [](ZLPlayer& p) { return p.stopDigital(); }, false,
			zoomState(false, 1.0f, 0.5f, 0.5f)},
		ZoomCase{"StopWithoutZoomSucceeds", nothing, [](ZLPlayer& p) { return p.stopDigital(); }, false,
			zoomState(false, 1.0f, 0.5f, 0.5f)}),
	[](const ::testing::TestParamInfo<ZoomCase>& info) { return info.param.name; });

TEST(FishEyeControl, OnlyCameraPlayersHaveOne) {
	EXPECT_TRUE(ZLPlayer(true).getFishEyeControl());
	EXPECT_FALSE(ZLPlayer(false).getFishEyeControl());
}

// Holding the shared pointer keeps the control alive but not its player, so later calls must
// report an error. That includes close, which succeeds without a create while the player still
// exists.
TEST(FishEyeControl, FailsOnceItsPlayerIsGone) {
	std::shared_ptr<IFishEyeControl> control;
	{
		ZLPlayer player(true);
		control = player.getFishEyeControl();
		ASSERT_FALSE(control->create(0.5f, 0.5f, 0.5f).error());
	}
	FishEyePoint point;
	EXPECT_LT(control->mouseControl1(&point).errorCode(), 0);
	EXPECT_LT(control->close().errorCode(), 0);
}

// Every operation of the control, in its declared order.
struct FishEyeCase {
	std::string name;
	std::function<ErrorInfo(IFishEyeControl&)> act;
	// Evaluated only after a successful create and the call itself. It looks at the fields the
	// operation should affect, not at the whole state.
	std::function<bool(const FishEyeState&)> changed;  // the change the call makes after create
};

void PrintTo(const FishEyeCase& c, std::ostream* out) { *out << c.name; }

// These points have static lifetime because the rows pass their addresses to the control when the
// tests run, long after the table was built.
const FishEyePoint pressAt = {10, 20, 0};
const FishEyePoint dragTo = {30, 60, 0};

// Expected values start from a fresh view with pan 0 and zoom 1. Pan wraps at 360, so -30 becomes
// 330 and a preset of 400 becomes 40, while tilt stops at 90 when asked for 120. One zoom step
// multiplies by 1.1, and 120 wheel units make one step, so two steps or 240 units give 1.21. That
// product is compared with a tolerance because the float result need not be exact. The
// generalControl entries keep the raw argument, not the wrapped or limited result.
std::vector<FishEyeCase> fishEyeOperations() {
	return {
		{"Create", [](IFishEyeControl& f) { return f.create(0.25f, 0.75f, 0.3f); },
			[](const FishEyeState& s) { return s.created && s.centreX == 0.25f && s.centreY == 0.75f && s.radius == 0.3f; }},
		{"Close", [](IFishEyeControl& f) { return f.close(); }, [](const FishEyeState& s) { return !s.created; }},
		{"SetMountMode", [](IFishEyeControl& f) { return f.setMountMode(Zelmora::Player::FishEyeMount_Wall); },
			[](const FishEyeState& s) { return s.mountMode == Zelmora::Player::FishEyeMount_Wall; }},
		{"SetDisplayMode", [](IFishEyeControl& f) { return f.setDisplayMode(Zelmora::Player::FishEyeDisplay_Panorama); },
			[](const FishEyeState& s) { return s.displayMode == Zelmora::Player::FishEyeDisplay_Panorama; }},
		{"GeneralControl1Pans", [](IFishEyeControl& f) { return f.generalControl1(-30); },
			[](const FishEyeState& s) { return s.pan == 330.0f && s.generalControl[0] == -30; }},
		{"GeneralControl2Tilts", [](IFishEyeControl& f) { return f.generalControl2(120); },
			[](const FishEyeState& s) { return s.tilt == 90.0f && s.generalControl[1] == 120; }},
		{"GeneralControl3Zooms", [](IFishEyeControl& f) { return f.generalControl3(2); },
			[](const FishEyeState& s) { return std::fabs(s.zoom - 1.21f) < 1e-4f && s.generalControl[2] == 2; }},
		{"GeneralControl4Rolls", [](IFishEyeControl& f) { return f.generalControl4(45); },
			[](const FishEyeState& s) { return s.roll == 45.0f && s.generalControl[3] == 45; }},
		{"SetPtzCmdSpeed", [](IFishEyeControl& f) { return f.setPtzCmdSpeed(2.5f); },
			[](const FishEyeState& s) { return s.ptzSpeed == 2.5f; }},
		{"SetPtzPreset", [](IFishEyeControl& f) { return f.setPtzPreset(400.0f, -20.0f, 3.0f); },
			[](const FishEyeState& s) { return s.pan == 40.0f && s.tilt == -20.0f && s.zoom == 3.0f; }},
		{"SetRAspect", [](IFishEyeControl& f) { return f.setRAspect(0.5f); },
			[](const FishEyeState& s) { return s.radiusAspect == 0.5f; }},
		{"MouseControl1Presses", [](IFishEyeControl& f) { return f.mouseControl1(&pressAt); },
			[](const FishEyeState& s) { return s.dragging && s.lastPoint.x == 10 && s.lastPoint.y == 20; }},
		{"MouseControl2WithoutPressOnlyMoves", [](IFishEyeControl& f) { return f.mouseControl2(&dragTo); },
			[](const FishEyeState& s) { return s.pan == 0.0f && s.lastPoint.x == 30 && s.lastPoint.y == 60; }},
		{"MouseControl3Releases", [](IFishEyeControl& f) { return f.mouseControl3(&dragTo); },
			[](const FishEyeState& s) { return !s.dragging && s.lastPoint.x == 30; }},
		{"MouseWheelZooms", [](IFishEyeControl& f) { return f.mouseWheel(240, &dragTo); },
			[](const FishEyeState& s) { return std::fabs(s.zoom - 1.21f) < 1e-4f && s.wheelTotal == 240; }},
	};
}

class FishEyeOperation : public ::testing::TestWithParam<FishEyeCase> {
protected:
	// Must be declared before control, whose initialiser calls it; members are initialised in
	// declaration order. GoogleTest builds a new fixture for each test and row, so no view carries
	// over.
	ZLPlayer player{true};
	std::shared_ptr<IFishEyeControl> control = player.getFishEyeControl();
	int changes = 0;
	void SetUp() override {
		player.setChangedCallback(Public::Plinth::Function<void (*)()>([this]() { ++changes; }));
	}
};

TEST_P(FishEyeOperation, RefusedBeforeCreateExceptCreateAndClose) {
	const FishEyeCase& c = GetParam();
	ErrorInfo result = c.act(*control);
	// The exceptions are picked by row name, so renaming the Create or Close row would send it to
	// the refusal checks below.
	if (c.name == "Create" || c.name == "Close") {
		EXPECT_EQ(result.errorCode(), 0);
		return;
	}
	EXPECT_LT(result.errorCode(), 0);
	EXPECT_FALSE(player.fishEyeState().created);
	EXPECT_EQ(changes, 0);
}

TEST_P(FishEyeOperation, ChangesStateAfterCreate) {
	const FishEyeCase& c = GetParam();
	ASSERT_FALSE(control->create(0.5f, 0.5f, 0.5f).error());
	// A create notifies as well, as the Create row shows, so the count restarts here and covers
	// only the operation under test.
	changes = 0;
	ErrorInfo result = c.act(*control);
	EXPECT_EQ(result.errorCode(), 0) << result.errorMessage();
	EXPECT_TRUE(c.changed(player.fishEyeState()));
	// One call gives one notification however many fields it touches: a preset sets pan, tilt and
	// zoom together, and a move without a press still reports its new last point.
	EXPECT_EQ(changes, 1);
}

INSTANTIATE_TEST_SUITE_P(Player, FishEyeOperation, ::testing::ValuesIn(fishEyeOperations()),
	[](const ::testing::TestParamInfo<FishEyeCase>& info) { return info.param.name; });

// Calls that make no sense on an open fish-eye view.
struct FishEyeRefusal {
	std::string name;
	std::function<ErrorInfo(IFishEyeControl&)> act;
};

void PrintTo(const FishEyeRefusal& c, std::ostream* out) { *out << c.name; }

class FishEyeRefused : public ::testing::TestWithParam<FishEyeRefusal> {};

TEST_P(FishEyeRefused, LeavesStateAlone) {
	ZLPlayer player(true);
	std::shared_ptr<IFishEyeControl> control = player.getFishEyeControl();
	ASSERT_FALSE(control->create(0.5f, 0.5f, 0.5f).error());
	// Moves the view away from its fresh values, so a refused call that reset it would be noticed.
	// PresetWithZeroZoom also passes a valid pan of 1, and pan must still be 10 afterwards, so
	// nothing may be stored before all arguments are checked.
	ASSERT_FALSE(control->setPtzPreset(10.0f, 5.0f, 2.0f).error());
	FishEyeState before = player.fishEyeState();
	EXPECT_LT(GetParam().act(*control).errorCode(), 0);
	FishEyeState after = player.fishEyeState();
	EXPECT_EQ(after.pan, before.pan);
	EXPECT_EQ(after.zoom, before.zoom);
	EXPECT_EQ(after.ptzSpeed, before.ptzSpeed);
	EXPECT_EQ(after.radiusAspect, before.radiusAspect);
	EXPECT_EQ(after.mountMode, before.mountMode);
	EXPECT_EQ(after.dragging, before.dragging);
}

INSTANTIATE_TEST_SUITE_P(Player, FishEyeRefused,
	::testing::Values(FishEyeRefusal{"CreateWithNaN", [](IFishEyeControl& f) { return f.create(NaN, 0.5f, 0.5f); }},
		FishEyeRefusal{"UnknownMountMode", [](IFishEyeControl& f) { return f.setMountMode(9); }},
		FishEyeRefusal{"UnknownDisplayMode", [](IFishEyeControl& f) { return f.setDisplayMode(-1); }},
		FishEyeRefusal{"ZeroSpeed", [](IFishEyeControl& f) { return f.setPtzCmdSpeed(0.0f); }},
		FishEyeRefusal{"PresetWithZeroZoom", [](IFishEyeControl& f) { return f.setPtzPreset(1.0f, 1.0f, 0.0f); }},
		FishEyeRefusal{"NegativeAspect", [](IFishEyeControl& f) { return f.setRAspect(-1.0f); }},
		FishEyeRefusal{"PressWithoutPoint", [](IFishEyeControl& f) { return f.mouseControl1(nullptr); }},
		FishEyeRefusal{"DragWithoutPoint", [](IFishEyeControl& f) { return f.mouseControl2(nullptr); }},
		FishEyeRefusal{"ReleaseWithoutPoint", [](IFishEyeControl& f) { return f.mouseControl3(nullptr); }},
		FishEyeRefusal{"WheelWithoutPoint", [](IFishEyeControl& f) { return f.mouseWheel(120, nullptr); }}),
	[](const ::testing::TestParamInfo<FishEyeRefusal>& info) { return info.param.name; });

// Dragging turns the view by 0.5 per pixel: 20 pixels right give pan 10 and 40 pixels down give
// tilt 20. After the release a further move to (90, 90) no longer pans.
TEST(FishEyeControl, DragPansAndTiltsByDistance) {
	ZLPlayer player(true);
	std::shared_ptr<IFishEyeControl> control = player.getFishEyeControl();
	ASSERT_FALSE(control->create(0.5f, 0.5f, 0.5f).error());
	ASSERT_FALSE(control->mouseControl1(&pressAt).error());
	ASSERT_FALSE(control->mouseControl2(&dragTo).error());  // 20 px right, 40 px down
	EXPECT_FLOAT_EQ(player.fishEyeState().pan, 10.0f);
	EXPECT_FLOAT_EQ(player.fishEyeState().tilt, 20.0f);
	ASSERT_FALSE(control->mouseControl3(&dragTo).error());
	FishEyePoint later = {90, 90, 0};
	ASSERT_FALSE(control->mouseControl2(&later).error());
	EXPECT_FLOAT_EQ(player.fishEyeState().pan, 10.0f);
}

// The speed multiplies the control's argument, here 15 * 2 = 30. A second create on an open view
// is allowed and puts both the pan and the speed back to their starting values.
TEST(FishEyeControl, SpeedScalesGeneralControls) {
	ZLPlayer player(true);
	std::shared_ptr<IFishEyeControl> control = player.getFishEyeControl();
	ASSERT_FALSE(control->create(0.5f, 0.5f, 0.5f).error());
	ASSERT_FALSE(control->setPtzCmdSpeed(2.0f).error());
	ASSERT_FALSE(control->generalControl1(15).error());
	EXPECT_FLOAT_EQ(player.fishEyeState().pan, 30.0f);
	// Creating again starts from a fresh view.
	ASSERT_FALSE(control->create(0.5f, 0.5f, 0.5f).error());
	EXPECT_FLOAT_EQ(player.fishEyeState().pan, 0.0f);
	EXPECT_FLOAT_EQ(player.fishEyeState().ptzSpeed, 1.0f);
}

}  // namespace
