/*
 * Checks the tour player that belongs to a container: it shows the sources of a plan one after the
 * other, each for the plan's dwell time. The fixture listens to the container's layout signal and
 * notes the camera and time of each change, so a step appears as one entry in shown. Tests start,
 * pause, resume or stop the tour, let events run and compare this record with the expected order.
 * Saved views are checked too, because they carry the plan along with its current state.
 */
#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

#include <vector>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "PlayWindowTestUtil.h"
#include "QtTestSupport.h"

using namespace playwindowtest;

namespace {

// Short enough for several steps to fit in a test; it also sets how long the tests wait to show
// that no step comes.
const int DwellMs = 120;
const int DeadlineMs = 5000;

// Records which camera the container shows at every layout change, and when.
class Tour : public ::testing::Test {
protected:
	std::unique_ptr<_PlayWindowContainer_OpenGL> container = makeContainer();
	// Owned by the container and declared after it, because the initializer calls into the
	// container.
	PlayWindowContainer_Tour* tour = container->getTourPlayContainer();
	std::vector<int64_t> shown;
	std::vector<qint64> shownAtMs;
	QElapsedTimer clock;

	void SetUp() override {
		ASSERT_NE(tour, nullptr);
		clock.start();
		QObject::connect(container.get(), &_PlayWindowContainer_OpenGL::signalPlayWindowLayoutChanged, [this]() {
			QList<PlayWindowPane*> panes = container->getAllPlayWindow();
			// Records -1 unless exactly one pane is there, so a step that left the old pane beside
			// the new one would break the expected sequence.
			shown.push_back(panes.size() == 1 ? panes[0]->source().camera.cameraId.id : -1);
			shownAtMs.push_back(clock.elapsed());
		});
	}

	ZLProtoTourPlanInfo threeCameras() { return tourPlan({camera(1), camera(2), camera(3)}, DwellMs); }
	bool waitForSteps(size_t count) { return waitUntil([&] { return shown.size() >= count; }, DeadlineMs); }
};

TEST_F(Tour, StepsThroughThePlanInOrderAndLoops) {
	ASSERT_FALSE(tour->startTour(threeCameras(), 0, true).error());
	EXPECT_EQ(tour->getTourState(), PlayWindowContainer_Tour::TourState_Running);
	// No events have run yet, so the first step must come from startTour itself and not from the
	// timer.
	ASSERT_EQ(shown.size(), 1u) << "the first source shows at once";
	ASSERT_TRUE(waitForSteps(5));
	// Just the first five are compared, since more steps may have arrived by then. After camera 3
	// the tour wraps around to camera 1.
	EXPECT_EQ(std::vector<int64_t>(shown.begin(), shown.begin() + 5), (std::vector<int64_t>{1, 2, 3, 1, 2}));
	// Allows 10 ms of timer inaccuracy: with a dwell time of 120 ms, steps must be at least 110 ms
	// apart.
	for (size_t i = 1; i < 5; ++i) EXPECT_GE(shownAtMs[i] - shownAtMs[i - 1], DwellMs - 10) << "step " << i;
	EXPECT_EQ(container->getAllPlayWindow().size(), 1);
}

TEST_F(Tour, StartsAtTheGivenIndexAndEndsWithoutLoop) {
	ASSERT_FALSE(tour->startTour(threeCameras(), 1, false).error());
	EXPECT_EQ(tour->currentStep(), 1);
	ASSERT_TRUE(waitUntil([&] { return tour->getTourState() == ZLProtoTourState_None; }, DeadlineMs));
	// Index 1 is the second source, so the tour shows cameras 2 and 3 and, without looping, ends
	// by itself.
	EXPECT_EQ(shown, (std::vector<int64_t>{2, 3}));
	// No step is current once the tour has ended, though its last pane remains.
	EXPECT_EQ(tour->currentStep(), -1);
	EXPECT_EQ(container->getAllPlayWindow().first()->source().camera.cameraId.id, 3) << "the last step stays";
}

TEST_F(Tour, PauseHoldsTheStepAndResumeGoesOn) {
	ASSERT_FALSE(tour->startTour(threeCameras(), 0, true).error());
	ASSERT_FALSE(tour->pauseTour().error());
	EXPECT_EQ(tour->getTourState(), PlayWindowContainer_Tour::TourState_Paused);
	EXPECT_NE(tour->getTourState(), ZLProtoTourState_None);
	EXPECT_NE(tour->getTourState(), PlayWindowContainer_Tour::TourState_Running);
	EXPECT_EQ(container->saveLiveClientViewInfo().tour.plan.state, PlayWindowContainer_Tour::TourState_Paused);
	// Pausing twice is refused with a negative code; the tour stays paused.
	EXPECT_LT(tour->pauseTour().errorCode(), 0);

	// Three dwell times would bring further steps if the timer were still running.
	runEventsFor(DwellMs * 3);
	EXPECT_EQ(shown, (std::vector<int64_t>{1}));
	EXPECT_EQ(tour->currentStep(), 0);

	ASSERT_FALSE(tour->resumeTour().error());
	EXPECT_EQ(tour->getTourState(), PlayWindowContainer_Tour::TourState_Running);
	EXPECT_LT(tour->resumeTour().errorCode(), 0);
	ASSERT_TRUE(waitForSteps(3));
	// Camera 1 appears once: resuming goes on to the next source and does not show the held step
	// again as a new change.
	EXPECT_EQ(shown, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(Tour, StopEndsItAndKeepsTheCurrentPanes) {
	ASSERT_FALSE(tour->startTour(threeCameras(), 0, true).error());
	ASSERT_TRUE(waitForSteps(2));
	ASSERT_FALSE(tour->stopTour().error());
	EXPECT_EQ(tour->getTourState(), ZLProtoTourState_None);
	size_t steps = shown.size();
	runEventsFor(DwellMs * 3);
	EXPECT_EQ(shown.size(), steps);
	EXPECT_EQ(container->getAllPlayWindow().size(), 1);
	EXPECT_EQ(container->saveLiveClientViewInfo().tour.plan.state, ZLProtoTourState_None);
	// Stopping an idle tour counts as success, while resuming one is an error.
	EXPECT_FALSE(tour->stopTour().error());
	EXPECT_LT(tour->resumeTour().errorCode(), 0);
}

TEST_F(Tour, RefusesPlansItCannotRun) {
	EXPECT_LT(tour->startTour(tourPlan({}, DwellMs), 0, true).errorCode(), 0);
	// Index 3 is one past the end of the three sources, so it is refused just like -1 and the
	// empty plan.
	EXPECT_LT(tour->startTour(threeCameras(), 3, true).errorCode(), 0);
	EXPECT_LT(tour->startTour(threeCameras(), -1, true).errorCode(), 0);
	EXPECT_EQ(tour->getTourState(), ZLProtoTourState_None);
	// A refused start must leave the container's layout alone.
	EXPECT_TRUE(shown.empty());
	EXPECT_LT(tour->pauseTour().errorCode(), 0);
}

TEST_F(Tour, SavedViewCarriesTheRunningTour) {
	ZLProtoTourPlanInfo plan = threeCameras();
	ASSERT_FALSE(tour->startTour(plan, 0, true).error());
	ZLProtoClientViewInfo saved = container->saveLiveClientViewInfo();
	EXPECT_EQ(saved.tour.plan.state, ZLProtoTourState_Running);
	// The plan was built with state 0, and the saved copy carries the state of the tour. With that
	// one field adjusted, the rest must match what was passed in.
	plan.state = ZLProtoTourState_Running;
	EXPECT_TRUE(zlFieldsEqual(saved.tour.plan, plan));
	EXPECT_EQ(tour->dwellMs(), DwellMs);
}

// The wall window starts the tour that a restored view asks for, then pauses it.
TEST_F(Tour, RestoredViewStartsItsTourThroughTheSignal) {
	// The handler starts the tour while the restore call is still on the stack, so the container
	// has to cope with its layout changing from inside its own signal.
	QObject::connect(container.get(), &_PlayWindowContainer_OpenGL::signalStartTour,
		[this](const ZLProtoTourPlanInfo& plan, bool) { tour->startTour(plan, 0, true); });
	ZLProtoClientViewInfo v;
	v.detail.nodes = {viewNode("x", camera(77))};
	v.tour.plan = tourPlan({camera(4), camera(5)}, DwellMs, ZLProtoTourState_Running);
	container->restoreLiveClientViewInfo(v);
	EXPECT_EQ(tour->getTourState(), ZLProtoTourState_Running);
	ASSERT_GE(shown.size(), 2u);
	// The order shows that the restored pane is in place and reported before the tour is asked
	// for; the tour's first camera then replaces it.
	EXPECT_EQ(shown[0], 77);
	EXPECT_EQ(shown[1], 4);
	ASSERT_FALSE(tour->pauseTour().error());
	// Pausing keeps the plan's sources, so the view saved now can still bring the tour back.
	ASSERT_FALSE(container->saveLiveClientViewInfo().tour.plan.sources.empty());
}

}  // namespace
