/*
 * Draws one pane of the play window: a base picture made from the pane's id and source, a moving
 * marker while it plays, and overlays for time, digital zoom and fish-eye view. The container sets
 * the pane's rectangle, asks frameChange which part a new clock value alters, then calls paint
 * with that part as the clip. paint records the clock and time text it showed, and the next
 * frameChange starts from them. Starting or stopping the player goes through playerChanged to the
 * container, which schedules the repaint.
 */
#include "DexPlayWindowContainer/PlayWindowPane.h"

#include <algorithm>
#include <cstdint>

#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

using Zelmora::Protocol::ZLProtoClientViewNode;
using Zelmora::Protocol::ZLProtoLayoutNodeSource;

namespace {

// The marker crosses the picture once in this time.
const qint64 MarkerPeriodMs = 4000;

// Works byte by byte, then mixes high bits down, because pictureColour cuts hue, saturation and
// value out of different bits. The unsigned char keeps bytes above 127 from being sign-extended.
uint32_t idHash(const std::string& text) {
	uint32_t hash = 2166136261u;
	for (unsigned char c : text) {
		hash ^= c;
		hash *= 16777619u;
	}
	// Ids that differ in one character must still get far-apart colours.
	hash ^= hash >> 16;
	hash *= 0x85ebca6bu;
	hash ^= hash >> 13;
	hash *= 0xc2b2ae35u;
	hash ^= hash >> 16;
	return hash;
}

QString sourceKind(const ZLProtoLayoutNodeSource& source) {
	switch (source.type) {
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_Live:
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_LiveStream:
		return PlayWindowPane::tr("Live camera");
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_Publish:
		return PlayWindowPane::tr("Published stream");
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_View:
		return PlayWindowPane::tr("View");
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_TourPlan:
		return PlayWindowPane::tr("Tour plan");
	default:
		return PlayWindowPane::tr("Source of type %1").arg(source.type);
	}
}

}  // namespace

PlayWindowPane::PlayWindowPane(_PlayWindowContainer_OpenGL* container, const ZLProtoClientViewNode& node)
	: container(container), viewNode(node) {}

PlayWindowPane::~PlayWindowPane() {
	// The player may outlive the pane in a caller's hands: it must not call back here.
	std::shared_ptr<Zelmora::Player::ZLPlayer> zl = zlPlayer();
	// The callback set in makePane holds a raw pointer to this pane, so an empty one takes its
	// place before the pane is gone.
	if (zl) zl->setChangedCallback(Public::Plinth::Function<void (*)()>());
}

// Equal ids give equal colours. Saturation stays within 150 to 229 and value within 150 to 219. A
// hash of 1000 gives hue 280, saturation 151 and value 150.
QColor PlayWindowPane::pictureColour() const {
	uint32_t hash = idHash(viewNode.paneId);
	return QColor::fromHsv(static_cast<int>(hash % 360), 150 + static_cast<int>((hash >> 9) % 80),
		150 + static_cast<int>((hash >> 17) % 70));
}

// A camera number of 0 is left out, and a published stream takes the first non-empty of its three
// texts. An unknown type gives an empty title; only the smaller line below it then names the
// source.
QString PlayWindowPane::title() const {
	const ZLProtoLayoutNodeSource& s = viewNode.node.source;
	switch (s.type) {
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_Live:
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_LiveStream:
		if (s.camera.cameraId.number != 0)
			return tr("Camera %1 #%2").arg(s.camera.cameraId.id).arg(s.camera.cameraId.number);
		return tr("Camera %1").arg(s.camera.cameraId.id);
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_Publish:
		for (const std::string* text : {&s.publish.text1, &s.publish.text2, &s.publish.text3}) {
			if (!text->empty()) return QString::fromStdString(*text);
		}
		return tr("Unnamed stream");
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_View:
	case Zelmora::Protocol::ZLProtoLayoutNodeSourceType_TourPlan:
		return QString::fromStdString(s.stringId.id);
	default:
		return QString();
	}
}

void PlayWindowPane::playerChanged() { container->paneChanged(this); }

void PlayWindowPane::renderBasePicture(const QSize& size) {
	bool playing = playWindowPlayer->isPlaying();
	// Id and source are drawn into the cached picture but not compared here: code that changes
	// them must also reset basePicture, as changeEvent does for a new language.
	if (basePicture.size() == size && basePlaying == playing) return;
	basePlaying = playing;
	basePicture = QImage(size, QImage::Format_RGB32);
	QColor colour = pictureColour();
	if (!playing) colour = colour.darker(250);
	basePicture.fill(colour);

	QPainter p(&basePicture);
	const qreal w = size.width();
	const qreal h = size.height();
	p.setPen(QPen(colour.darker(125), 1));
	for (int i = 1; i < 8; ++i) {
		p.drawLine(QPointF(w * i / 8, 0), QPointF(w * i / 8, h));
		p.drawLine(QPointF(0, h * i / 8), QPointF(w, h * i / 8));
	}
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(QPen(colour.lighter(140), 2));
	const qreal ring = std::min(w, h);
	p.drawEllipse(QPointF(w / 2, h / 2), ring * 0.3, ring * 0.3);
	p.drawLine(QPointF(w / 2 - ring * 0.05, h / 2), QPointF(w / 2 + ring * 0.05, h / 2));
	p.drawLine(QPointF(w / 2, h / 2 - ring * 0.05), QPointF(w / 2, h / 2 + ring * 0.05));

	QFont big = p.font();
	big.setBold(true);
	// An eighth of the height, held between 10 and 96 pixels: a height of 400 gives 50, a height
	// of 40 gives 10.
	big.setPixelSize(std::max(10, std::min(96, static_cast<int>(h / 8))));
	p.setFont(big);
	QRectF titleBox(0, h * 0.30, w, h * 0.18);
	QString name = title();
	p.setPen(Qt::black);
	p.drawText(titleBox.translated(2, 2), Qt::AlignCenter, name);
	p.setPen(Qt::white);
	p.drawText(titleBox, Qt::AlignCenter, name);

	QFont small = p.font();
	small.setBold(false);
	small.setPixelSize(std::max(9, std::min(40, static_cast<int>(h / 18))));
	p.setFont(small);
	QString line = sourceKind(viewNode.node.source) + QStringLiteral("  \u00b7  ") + QString::fromStdString(viewNode.paneId);
	if (!playing) line += QStringLiteral("  \u00b7  ") + tr("stopped");
	p.drawText(QRectF(0, h * 0.50, w, h * 0.10), Qt::AlignCenter, line);
}

// Rounds the edges, not the size, so that neighbours sharing an edge neither overlap nor leave a
// gap. The 1 is taken off because this QRect constructor includes its bottom right point: 0 to
// 333.33 covers pixels 0 to 332, and 333.33 to 666.67 covers 333 to 666.
QRect PlayWindowPane::screenRect() const {
	return QRect(QPoint(qRound(rect.left()), qRound(rect.top())), QPoint(qRound(rect.right()) - 1, qRound(rect.bottom()) - 1));
}

namespace {

qreal markerRadius(const QRect& target) { return std::max(3.0, std::min(target.width(), target.height()) / 18.0); }

// Relative to the pane's top left corner. The centre runs from one radius inside the left edge to
// one inside the right, then starts over. In a 360 by 180 pane the radius is 10, and at 5000 ms
// the phase is 0.25, giving x = 10 + 340 * 0.25 = 95.
QPointF markerCentre(const QRect& target, qint64 clockMs) {
	const qreal radius = markerRadius(target);
	const qreal phase = static_cast<qreal>(clockMs % MarkerPeriodMs) / MarkerPeriodMs;
	return QPointF(radius + (target.width() - 2 * radius) * phase, target.height() * 0.78);
}

// Shared by paint and frameChange, so that the strip marked for the time text fits the font really
// used.
int overlayPixelSize(const QRect& target) { return std::max(9, std::min(32, target.height() / 20)); }

}  // namespace

QRect PlayWindowPane::markerRect(qint64 clockMs) const {
	QRect target = screenRect();
	const qreal r = markerRadius(target) + 3;  // pen and antialiasing
	QPointF c = markerCentre(target, clockMs);
	// Rounds outwards to whole pixels before moving from pane to widget coordinates, so no partly
	// covered pixel is missed.
	return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).toAlignedRect().translated(target.topLeft()).intersected(target);
}

// An empty region means the whole pane, not nothing; markDirty and paintGL read it the same way.
// Otherwise both the old and the new marker place are returned, since the old marker must be
// erased.
QRegion PlayWindowPane::frameChange(qint64 clockMs, const QString& timeText) const {
	std::shared_ptr<Zelmora::Player::ZLPlayer> zl = zlPlayer();
	// A zoomed or dewarped marker moves along a transformed path.
	if (paintedClockMs < 0 || (zl && (zl->digitalZoom().active || zl->fishEyeState().created))) return QRegion();
	QRegion change(markerRect(paintedClockMs));
	change += markerRect(clockMs);
	if (timeText != paintedTime) {
		QRect target = screenRect();
		// The label starts 4 pixels down and is the font size plus 6 high, so this strip reaches 4
		// pixels past its end.
		change += QRect(target.left(), target.top(), target.width(), overlayPixelSize(target) + 14);
	}
	return change;
}

void PlayWindowPane::paint(QPainter& painter, qint64 clockMs, const QString& timeText, const QRect& clip) {
	QRect target = screenRect();
	QRect area = target.intersected(clip);
	if (area.isEmpty()) return;
	renderBasePicture(target.size());
	const qreal w = target.width();
	const qreal h = target.height();
	// All parts painted in one pass get the same clock and text, so recording them at the first
	// part is enough.
	paintedClockMs = clockMs;
	paintedTime = timeText;

	std::shared_ptr<Zelmora::Player::ZLPlayer> zl = zlPlayer();
	Zelmora::Player::DigitalZoomState zoom = zl ? zl->digitalZoom() : Zelmora::Player::DigitalZoomState();
	Zelmora::Player::FishEyeState fishEye = zl ? zl->fishEyeState() : Zelmora::Player::FishEyeState();
	bool playing = playWindowPlayer->isPlaying();

	painter.save();
	painter.setClipRect(area);
	// Covers the old content first. Without it the half-transparent label backgrounds would add
	// up, and old pixels would show where a transformed picture leaves the pane uncovered.
	painter.fillRect(area, Qt::black);
	painter.translate(target.topLeft());

	// From here on in picture coordinates: digital zoom shows the chosen share of
	// the picture over the whole pane, the fish-eye view dewarps inside it.
	if (zoom.active) {
		// The factor is the share of the picture shown. With 0.5 and centre 0.5 the scale is 2 and
		// the shift a quarter of the width, so the middle half fills the pane.
		painter.scale(1.0 / zoom.factor, 1.0 / zoom.factor);
		painter.translate(-(zoom.centreX - zoom.factor / 2) * w, -(zoom.centreY - zoom.factor / 2) * h);
	}
	if (fishEye.created) {
		const qreal cx = fishEye.centreX * w;
		const qreal cy = fishEye.centreY * h;
		const qreal rx = fishEye.radius * std::min(w, h);
		if (fishEye.displayMode == Zelmora::Player::FishEyeDisplay_Lens) {
			QPainterPath lens;
			lens.addEllipse(QPointF(cx, cy), rx, rx * fishEye.radiusAspect);
			// Set before the rotation and scaling below, so the lens outline stays put while the
			// picture turns inside it. Intersecting keeps the clip to the area being repainted.
			painter.setClipPath(lens, Qt::IntersectClip);
		}
		// Moves the origin to the fish-eye centre so that turning, mirroring and scaling happen
		// around it; the last translate moves it back.
		painter.translate(cx, cy);
		painter.rotate(fishEye.pan + fishEye.roll);
		if (fishEye.mountMode == Zelmora::Player::FishEyeMount_Wall) painter.scale(1, -1);
		if (fishEye.mountMode == Zelmora::Player::FishEyeMount_Desk) painter.rotate(180);
		qreal stretch = fishEye.displayMode == Zelmora::Player::FishEyeDisplay_Panorama ? 2.0 : 1.0;
		painter.scale(fishEye.zoom * stretch, fishEye.zoom);
		// Tilt slides the picture along its own vertical axis: 90 degrees is half the height, 45 a
		// quarter, before zoom.
		painter.translate(-cx, -cy + fishEye.tilt / 90.0 * h / 2);
	}
	painter.drawImage(QPointF(0, 0), basePicture);
	if (playing) {
		const qreal radius = markerRadius(target);
		painter.setRenderHint(QPainter::Antialiasing);
		painter.setPen(QPen(Qt::black, 2));
		painter.setBrush(Qt::white);
		painter.drawEllipse(markerCentre(target, clockMs), radius, radius);
	}
	painter.restore();

	// Overlays are not zoomed.
	painter.save();
	painter.setClipRect(area);
	painter.translate(target.topLeft());
	QFont font = painter.font();
	font.setPixelSize(overlayPixelSize(target));
	painter.setFont(font);
	const int line = font.pixelSize() + 6;
	auto label = [&](const QString& text, qreal top, Qt::Alignment alignment) {
		// Only the measured text, widened by 3 pixels on each side, gets the dark background, not
		// the full box.
		QRectF box(4, top, w - 8, line);
		QRectF used = painter.boundingRect(box, alignment | Qt::AlignVCenter, text).adjusted(-3, 0, 3, 0);
		painter.fillRect(used, QColor(0, 0, 0, 160));
		painter.setPen(Qt::white);
		painter.drawText(box, alignment | Qt::AlignVCenter, text);
	};
	if (playing) label(timeText, 4, Qt::AlignLeft);
	if (zoom.active) label(tr("Digital zoom %1x").arg(1.0 / zoom.factor, 0, 'f', 1), 4, Qt::AlignRight);
	if (fishEye.created) {
		label(tr("Fish-eye pan %1 tilt %2 zoom %3x")
				  .arg(fishEye.pan, 0, 'f', 0)
				  .arg(fishEye.tilt, 0, 'f', 0)
				  .arg(fishEye.zoom, 0, 'f', 1),
			h - line - 4, Qt::AlignLeft);
	}
	painter.setPen(QPen(QColor(20, 20, 20), 1));
	painter.setBrush(Qt::NoBrush);
	// The half-pixel offset centres the one-pixel pen on the outermost pixels, so the frame is
	// sharp and not cut by the clip.
	painter.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
	painter.restore();
}

PlayWindowPlayer::PlayWindowPlayer(PlayWindowPane* pane, bool canPlay, const std::shared_ptr<Zelmora::Player::ZLPlayer>& player)
	: pane(pane), canPlay(canPlay), player(player) {}

PlayWindowPlayer::~PlayWindowPlayer() {}

// Tells the pane only about a real change of state. Starting a source that cannot be shown returns
// false and leaves it stopped; stopping always returns true.
bool PlayWindowPlayer::play(bool start) {
	bool wanted = start && canPlay;
	if (wanted != playing) {
		playing = wanted;
		pane->playerChanged();
	}
	return start ? canPlay : true;
}
