// The tour of a play-window container: shows the sources of a tour plan one after
// the other, each for the plan's dwell time (value1, in milliseconds; 10000 when
// not positive), in order, looping when asked. Owned by its container; GUI thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "Plinth/ErrorInfo.h"
#include "Protocol/LayoutStructures.h"

class _PlayWindowContainer_OpenGL;

class PlayWindowContainer_Tour : public QObject {
	Q_OBJECT
public:
	static constexpr Zelmora::Protocol::ZLProtoTourState TourState_None = Zelmora::Protocol::ZLProtoTourState_None;
	static constexpr Zelmora::Protocol::ZLProtoTourState TourState_Running = Zelmora::Protocol::ZLProtoTourState_Running;
	static constexpr Zelmora::Protocol::ZLProtoTourState TourState_Paused = static_cast<Zelmora::Protocol::ZLProtoTourState>(2);
	static constexpr int DefaultDwellMs = 10000;
	static constexpr int MinimumDwellMs = 50;

	~PlayWindowContainer_Tour() override;

	// Stops any tour, then shows source startIndex of plan at once and steps on
	// from there; loop = false ends the tour after the last source. Error (and no
	// tour) for a plan without sources or a start index outside it.
	Public::Plinth::ErrorInfo startTour(const Zelmora::Protocol::ZLProtoTourPlanInfo& plan, int startIndex, bool loop);
	// Holds the current source; the rest of its dwell time runs on after resumeTour.
	// Error when no tour runs.
	Public::Plinth::ErrorInfo pauseTour();
	// Error when no tour is paused.
	Public::Plinth::ErrorInfo resumeTour();
	// Ends the tour; the panes of the current step stay. Succeeds also without a tour.
	Public::Plinth::ErrorInfo stopTour();

	// TourState_None, TourState_Running or TourState_Paused.
	Zelmora::Protocol::ZLProtoTourState getTourState() const { return state; }
	// Index in the plan's sources of the source shown, -1 without a tour.
	int currentStep() const { return step; }
	int dwellMs() const { return dwell; }

private slots:
	void onStepTimeOut();

private:
	friend class _PlayWindowContainer_OpenGL;
	explicit PlayWindowContainer_Tour(_PlayWindowContainer_OpenGL* container);
	void showStep(int index);

	_PlayWindowContainer_OpenGL* container;
	Zelmora::Protocol::ZLProtoTourPlanInfo plan;
	Zelmora::Protocol::ZLProtoTourState state = Zelmora::Protocol::ZLProtoTourState_None;
	int step = -1;
	bool loop = false;
	int dwell = DefaultDwellMs;
	int remainingMs = 0;
	QTimer timer;
	QElapsedTimer stepClock;
};
