// A play-window container: panes that show video sources, laid out by the layout
// of the client view it holds, with a tour object. GUI thread only.
//
// This interface has no QObject base (a class cannot have two). The container's
// QObject, qobject(), emits its signals; connect to them there, or through the
// concrete type _PlayWindowContainer_OpenGL:
//   signalPlayWindowLayoutChanged()   after every real change of the panes or the view
//   signalStartTour(const Zelmora::Protocol::ZLProtoTourPlanInfo& plan, bool paused)
//   signalStopTour()                  during restoreLiveClientViewInfo: the restored
//                                     view wants its tour started or the tour stopped;
//                                     the container does not start or stop it itself
#pragma once

#include <QList>

#include "DexPlayWindowContainer/PlayWindowTypes.h"
#include "Protocol/LayoutStructures.h"

class QObject;
class QWidget;
class PlayWindowPane;
class PlayWindowContainer_Tour;

class IPlayWindowContainer {
public:
	virtual ~IPlayWindowContainer() {}

	// The object that emits the container's signals, and its widget.
	virtual QObject* qobject() = 0;
	virtual QWidget* widget() = 0;

	// The container's tour object; owned by the container.
	virtual PlayWindowContainer_Tour* getTourPlayContainer() = 0;
	// The panes in container order; valid until they are closed or replaced.
	virtual QList<PlayWindowPane*> getAllPlayWindow() const = 0;

	virtual void closeAllPlayWindow(PlayPaneOptType type) = 0;
	// Closes each listed pane of this container once; others are ignored.
	virtual void closePlayWindowPane(const QList<PlayWindowPane*>& panes, PlayPaneOptType type) = 0;

	// One pane per live source (types 1 and 5), after the existing panes; other
	// sources are skipped. play: start playing at once. Returns the panes made.
	virtual QList<PlayWindowPane*> addLivePlayWindowPans(const QList<Zelmora::Protocol::ZLProtoLayoutNodeSource>& sources,
		PlayPaneAddType addType, PlayerWindowType windowType, bool play) = 0;
	// One pane for a published stream; null when none was made.
	virtual PlayWindowPane* createPublishLivePlayWindowPan(const Zelmora::Protocol::ZLProtoLayoutNodeSource_Publish& publish,
		PlayPaneAddType addType, PlayerWindowType windowType, bool play) = 0;

	// Replaces the panes by those of a saved view, laid out by its nodes. Returns the panes.
	virtual QList<PlayWindowPane*> restoreLiveViewInfo(const Zelmora::Protocol::ZLProtoViewInfo& view) = 0;
	// Replaces the whole state: panes (keeping their ids), layout, view, tour, paging.
	// Returns the panes held afterwards.
	virtual QList<PlayWindowPane*> restoreLiveClientViewInfo(const Zelmora::Protocol::ZLProtoClientViewInfo& view) = 0;
	// The whole live state; restoring it gives the same panes, layout, paging and tour.
	virtual Zelmora::Protocol::ZLProtoClientViewInfo saveLiveClientViewInfo() const = 0;
};
