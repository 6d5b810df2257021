/*
 * Steps through the sources of a tour plan on a single-shot timer, handing each to the container
 * to show. startTour keeps its own copy of the plan and shows the first step; each timeout then
 * moves on, wraps to source 0 or ends the tour. The container is told when the tour starts,
 * pauses, resumes or stops.
 */
#include "DexPlayWindowContainer/PlayWindowContainer_Tour.h"

#include <algorithm>

#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

using Public::Plinth::ErrorInfo;
using Zelmora::Protocol::ZLProtoTourPlanInfo;

PlayWindowContainer_Tour::PlayWindowContainer_Tour(_PlayWindowContainer_OpenGL* container) : container(container) {
	timer.setSingleShot(true);
	timer.setTimerType(Qt::PreciseTimer);
	connect(&timer, &QTimer::timeout, this, &PlayWindowContainer_Tour::onStepTimeOut);
}

PlayWindowContainer_Tour::~PlayWindowContainer_Tour() {}

ErrorInfo PlayWindowContainer_Tour::startTour(const ZLProtoTourPlanInfo& requested, int startIndex, bool loopTour) {
	// requested may live in state that stopping the old tour clears.
	ZLProtoTourPlanInfo newPlan = requested;
	// Comes before the checks, so a rejected plan or index still ends the old tour.
	stopTour();
	const int count = static_cast<int>(newPlan.sources.size());
	if (count == 0) return ErrorInfo(-1, "tour plan without sources");
	if (startIndex < 0 || startIndex >= count) return ErrorInfo(-1, "tour start index outside the plan");
	plan = std::move(newPlan);
	loop = loopTour;
	// A value1 of 3000 stays 3000, 20 is raised to 50, and 0 gives 10000.
	dwell = plan.value1 > 0 ? std::max(plan.value1, MinimumDwellMs) : DefaultDwellMs;
	state = TourState_Running;
	container->tourStateChanged(&plan, state);
	showStep(startIndex);
	return ErrorInfo();
}

ErrorInfo PlayWindowContainer_Tour::pauseTour() {
	if (state != TourState_Running) return ErrorInfo(-1, "no tour runs");
	// Pausing 4000 ms into a 10000 ms step leaves 6000. resumeTour restarts the clock, so a second
	// pause 1000 ms later leaves 5000. The floor of 0 covers a pause after the time is up but
	// before the timeout is handled.
	remainingMs = static_cast<int>(std::max<qint64>(0, remainingMs - stepClock.elapsed()));
	timer.stop();
	state = TourState_Paused;
	container->tourStateChanged(nullptr, state);
	return ErrorInfo();
}

ErrorInfo PlayWindowContainer_Tour::resumeTour() {
	if (state != TourState_Paused) return ErrorInfo(-1, "no tour is paused");
	state = TourState_Running;
	container->tourStateChanged(nullptr, state);
	stepClock.start();
	timer.start(remainingMs);
	return ErrorInfo();
}

ErrorInfo PlayWindowContainer_Tour::stopTour() {
	timer.stop();
	if (state == TourState_None) return ErrorInfo();
	state = TourState_None;
	step = -1;
	plan = ZLProtoTourPlanInfo();
	container->tourStateChanged(nullptr, state);
	return ErrorInfo();
}

void PlayWindowContainer_Tour::showStep(int index) {
	step = index;
	remainingMs = dwell;
	stepClock.start();
	timer.start(dwell);
	container->showTourStep(plan.sources[static_cast<size_t>(index)]);
}

void PlayWindowContainer_Tour::onStepTimeOut() {
	if (state != TourState_Running) return;
	int next = step + 1;
	if (next >= static_cast<int>(plan.sources.size())) {
		if (!loop) {
			stopTour();
			return;
		}
		next = 0;
	}
	showStep(next);
}
