// One video pane of a play-window container: its window id, the layout node it
// was made from, its player and where it lies in the container. Made, laid out
// and destroyed by the container, which owns it; GUI thread only.
#pragma once

#include <memory>
#include <string>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QString>

#include "DexPlayWindowContainer/PlayWindowPlayer.h"
#include "Protocol/LayoutStructures.h"
#include "ZLPlayer/ZLPlayer.h"

class _PlayWindowContainer_OpenGL;

class PlayWindowPane {
	Q_DECLARE_TR_FUNCTIONS(PlayWindowPane)

public:
	~PlayWindowPane();
	PlayWindowPane(const PlayWindowPane&) = delete;
	PlayWindowPane& operator=(const PlayWindowPane&) = delete;

	// The window id, unique among the panes the container made itself.
	std::string windowPaneId() const { return viewNode.paneId; }
	// The pane's video player; empty for a pane without a stream.
	std::shared_ptr<Zelmora::Player::ZLPlayer> zlPlayer() const { return playWindowPlayer->zlPlayer(); }
	PlayWindowPlayer* player() const { return playWindowPlayer.get(); }
	// Where the pane lies in the container widget, in pixels.
	QRectF paneRect() const { return rect; }

	const Zelmora::Protocol::ZLProtoLayoutNodeSource& source() const { return viewNode.node.source; }
	// The node as a saved view holds it.
	const Zelmora::Protocol::ZLProtoClientViewNode& clientViewNode() const { return viewNode; }
	// Colour of the test picture, derived from the window id.
	QColor pictureColour() const;
	// Name of the source shown on the picture.
	QString title() const;

private:
	friend class _PlayWindowContainer_OpenGL;
	friend class PlayWindowPlayer;
	PlayWindowPane(_PlayWindowContainer_OpenGL* container, const Zelmora::Protocol::ZLProtoClientViewNode& node);
	void playerChanged();
	// Paints the part of the picture inside clip; clockMs places the marker,
	// timeText is the time shown.
	void paint(class QPainter& painter, qint64 clockMs, const QString& timeText, const QRect& clip);
	void renderBasePicture(const QSize& size);
	// The pane in whole pixels of the container.
	QRect screenRect() const;
	// What changes on screen when the frame clock moves on to clockMs: the old and
	// the new marker and, when the time shown changes, its band; an empty region
	// when the whole pane must be painted again.
	QRegion frameChange(qint64 clockMs, const QString& timeText) const;
	QRect markerRect(qint64 clockMs) const;

	_PlayWindowContainer_OpenGL* container;
	Zelmora::Protocol::ZLProtoClientViewNode viewNode;
	std::unique_ptr<PlayWindowPlayer> playWindowPlayer;
	QRectF rect;
	// The still part of the picture, redrawn when its size or play state changes.
	QImage basePicture;
	bool basePlaying = false;
	// What the pane shows now, -1 and empty before its first paint.
	qint64 paintedClockMs = -1;
	QString paintedTime;
};
