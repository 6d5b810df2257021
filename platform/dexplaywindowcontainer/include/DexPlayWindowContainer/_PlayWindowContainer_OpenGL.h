// The play-window container: an OpenGL widget that paints each pane's test
// picture (the source's name, a colour derived from the pane id, a moving marker
// and the time) with the player's digital zoom and fish-eye view applied.
// A top-level window, hidden until shown. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QList>
#include <QOpenGLFunctions>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTimer>

#include "DexPlayWindowContainer/IPlayWindowContainer.h"
#include "DexPlayWindowContainer/PlayWindowContainer_Tour.h"
#include "DexPlayWindowContainer/PlayWindowOpenGL.h"
#include "DexPlayWindowContainer/PlayWindowPane.h"
#include "DexPlayWindowContainer/PlayWindowTypes.h"

class _PlayWindowContainer_OpenGL : public PlayWindowOpenGL, public IPlayWindowContainer, public QOpenGLFunctions {
	Q_OBJECT
public:
	// Playing panes move their marker at this rate.
	static constexpr int FrameIntervalMs = 200;

	// options is carried.
	_PlayWindowContainer_OpenGL(QWidget* parent, PlayWindowScreenType screenType, int options);
	~_PlayWindowContainer_OpenGL() override;

	QObject* qobject() override { return this; }
	QWidget* widget() override { return this; }
	PlayWindowContainer_Tour* getTourPlayContainer() override { return tour.get(); }
	QList<PlayWindowPane*> getAllPlayWindow() const override;

	void closeAllPlayWindow(PlayPaneOptType type) override;
	void closePlayWindowPane(const QList<PlayWindowPane*>& panes, PlayPaneOptType type) override;
	QList<PlayWindowPane*> addLivePlayWindowPans(const QList<Zelmora::Protocol::ZLProtoLayoutNodeSource>& sources,
		PlayPaneAddType addType, PlayerWindowType windowType, bool play) override;
	PlayWindowPane* createPublishLivePlayWindowPan(const Zelmora::Protocol::ZLProtoLayoutNodeSource_Publish& publish,
		PlayPaneAddType addType, PlayerWindowType windowType, bool play) override;
	QList<PlayWindowPane*> restoreLiveViewInfo(const Zelmora::Protocol::ZLProtoViewInfo& view) override;
	QList<PlayWindowPane*> restoreLiveClientViewInfo(const Zelmora::Protocol::ZLProtoClientViewInfo& view) override;
	Zelmora::Protocol::ZLProtoClientViewInfo saveLiveClientViewInfo() const override;

	PlayWindowScreenType screenType() const { return type; }
	int options() const { return optionBits; }
	// Number of pane pictures painted since the container was made.
	unsigned long long paintedPaneCount() const { return paintedPanes; }

signals:
	void signalPlayWindowLayoutChanged();
	void signalStartTour(const Zelmora::Protocol::ZLProtoTourPlanInfo& plan, bool paused);
	void signalStopTour();

protected:
	void initializeGL() override;
	void resizeGL(int w, int h) override;
	void paintGL() override;
	void showEvent(QShowEvent* event) override;
	void hideEvent(QHideEvent* event) override;
	void changeEvent(QEvent* event) override;

private slots:
	void onFrame();

private:
	friend class PlayWindowContainer_Tour;
	friend class PlayWindowPane;
	friend class PlayWindowPlayer;

	PlayWindowPane* makePane(const Zelmora::Protocol::ZLProtoClientViewNode& node, bool keepId, bool play);
	std::string newPaneId() const;
	bool paneIdInUse(const std::string& id) const;
	void replacePanes(const std::vector<Zelmora::Protocol::ZLProtoClientViewNode>& nodes, bool keepIds);
	void clearView();
	void layoutPanes();
	void paneChanged(PlayWindowPane* pane);
	void markDirty(PlayWindowPane* pane, const QRegion& region);
	void updateFrameTimer();
	void showTourStep(const Zelmora::Protocol::ZLProtoLayoutNodeSource& source);
	void tourStateChanged(const Zelmora::Protocol::ZLProtoTourPlanInfo* plan, Zelmora::Protocol::ZLProtoTourState state);

	PlayWindowScreenType type;
	int optionBits;
	std::vector<std::unique_ptr<PlayWindowPane>> panes;
	// Everything of the client view but its nodes, which the panes hold.
	Zelmora::Protocol::ZLProtoClientViewInfo view;
	// The area the restored layout's node rectangles span.
	QRectF layoutExtent;
	std::unique_ptr<PlayWindowContainer_Tour> tour;
	QTimer frameTimer;
	bool repaintAll = true;
	// Panes to paint with the part that changed; an empty region means all of it.
	std::vector<std::pair<PlayWindowPane*, QRegion>> dirtyPanes;
	// The frame the panes show: the marker's clock and the time text.
	qint64 frameClockMs = 0;
	QString frameTime;
	unsigned long long paintedPanes = 0;
	mutable unsigned long long nextPaneNumber = 1;
	QElapsedTimer clock;
};
