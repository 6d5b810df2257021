/*
 * Owns the panes, places them in the widget and repaints what changed. Adding, closing, restoring
 * and tour steps change the pane list, then call layoutPanes, which sets each rectangle, drops old
 * dirty entries and asks for a full repaint; only then is the layout signal sent. While a visible
 * pane plays, a timer advances the shared frame clock and collects changed regions, which paintGL
 * paints. The view record holds everything but the nodes; those live in the panes and are joined
 * to it again when saving.
 */
#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <QEvent>
#include <QMetaType>
#include <QPainter>
#include <QTime>

#include "Base/Log.h"

using Zelmora::Protocol::ZLProtoClientTourInfo;
using Zelmora::Protocol::ZLProtoClientViewInfo;
using Zelmora::Protocol::ZLProtoClientViewNode;
using Zelmora::Protocol::ZLProtoLayoutNodeSource;
using Zelmora::Protocol::ZLProtoLayoutNodeSource_Publish;
using Zelmora::Protocol::ZLProtoLayoutRect;
using Zelmora::Protocol::ZLProtoTourPlanInfo;
using Zelmora::Protocol::ZLProtoTourState;
using Zelmora::Protocol::ZLProtoViewInfo;

namespace {

bool isLive(const ZLProtoLayoutNodeSource& source) {
	return source.type == Zelmora::Protocol::ZLProtoLayoutNodeSourceType_Live ||
		   source.type == Zelmora::Protocol::ZLProtoLayoutNodeSourceType_LiveStream;
}

bool isPublish(const ZLProtoLayoutNodeSource& source) {
	return source.type == Zelmora::Protocol::ZLProtoLayoutNodeSourceType_Publish;
}

// A published stream needs at least one of the texts that title can show. Other source types still
// get a pane, but it never plays.
bool canShow(const ZLProtoLayoutNodeSource& source) {
	if (isLive(source)) return true;
	if (isPublish(source)) return !source.publish.text1.empty() || !source.publish.text2.empty() || !source.publish.text3.empty();
	return false;
}

// A node rectangle is left, top, right, bottom in the layout's own units.
QRectF nodeRect(const ZLProtoLayoutRect& rect) {
	return QRectF(QPointF(rect.coord1, rect.coord2), QPointF(rect.coord3, rect.coord4));
}

// Only appending to a live window is supported. Anything else is logged, and the callers then
// return without touching the panes.
bool acceptedAdd(PlayPaneAddType addType, PlayerWindowType windowType) {
	if (addType == PlayPaneAddType_Append && windowType == PlayerWindowType_Live) return true;
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
		"pane not added: add type %d, window type %d", static_cast<int>(addType), static_cast<int>(windowType));
	return false;
}

// Copies field by field to leave out the nodes, which the panes hold. A field not listed here
// keeps its default after a restore, and so is lost on the next save.
ZLProtoClientViewInfo viewWithoutNodes(const ZLProtoClientViewInfo& view) {
	ZLProtoClientViewInfo copy;
	copy.flag1 = view.flag1;
	copy.flag2 = view.flag2;
	copy.source = view.source;
	copy.container = view.container;
	copy.detail.value1 = view.detail.value1;
	copy.detail.value2 = view.detail.value2;
	copy.detail.text = view.detail.text;
	copy.tour = view.tour;
	copy.paging = view.paging;
	return copy;
}

}  // namespace

_PlayWindowContainer_OpenGL::_PlayWindowContainer_OpenGL(QWidget* parent, PlayWindowScreenType screenType, int options)
	: PlayWindowOpenGL(parent), type(screenType), optionBits(options), tour(new PlayWindowContainer_Tour(this)) {
	// Needed for signalStartTour to carry a plan over a queued connection.
	qRegisterMetaType<Zelmora::Protocol::ZLProtoTourPlanInfo>("Zelmora::Protocol::ZLProtoTourPlanInfo");
	frameTimer.setInterval(FrameIntervalMs);
	connect(&frameTimer, &QTimer::timeout, this, &_PlayWindowContainer_OpenGL::onFrame);
	clock.start();
	// Gives a paint before the first timer tick a time to show.
	frameTime = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

_PlayWindowContainer_OpenGL::~_PlayWindowContainer_OpenGL() {
	tour.reset();
	// Panes go before the GL resources of the widget.
	panes.clear();
}

// The container keeps ownership: a returned pointer is valid only until its pane is closed or
// replaced.
QList<PlayWindowPane*> _PlayWindowContainer_OpenGL::getAllPlayWindow() const {
	QList<PlayWindowPane*> list;
	for (const auto& pane : panes) list.append(pane.get());
	return list;
}

bool _PlayWindowContainer_OpenGL::paneIdInUse(const std::string& id) const {
	for (const auto& pane : panes) {
		if (pane->viewNode.paneId == id) return true;
	}
	return false;
}

// Skips numbers taken by restored ids: with the counter at 3 and a restored pane-3, the result is
// pane-4. The counter moves on even when the pane is closed later, so numbers are not handed out
// again.
std::string _PlayWindowContainer_OpenGL::newPaneId() const {
	std::string id;
	do {
		id = "pane-" + std::to_string(nextPaneNumber++);
	} while (paneIdInUse(id));
	return id;
}

PlayWindowPane* _PlayWindowContainer_OpenGL::makePane(const ZLProtoClientViewNode& node, bool keepId, bool play) {
	std::unique_ptr<PlayWindowPane> pane(new PlayWindowPane(this, node));
	// The new pane is not in the list yet, so the search cannot meet its own id. Restored ids are
	// kept unchecked, even when two are equal.
	if (!keepId || pane->viewNode.paneId.empty()) pane->viewNode.paneId = newPaneId();
	const ZLProtoLayoutNodeSource& source = pane->viewNode.node.source;
	std::shared_ptr<Zelmora::Player::ZLPlayer> zl;
	if (isLive(source) || isPublish(source)) zl = std::make_shared<Zelmora::Player::ZLPlayer>(isLive(source));
	pane->playWindowPlayer.reset(new PlayWindowPlayer(pane.get(), canShow(source), zl));
	PlayWindowPane* raw = pane.get();
	if (zl) zl->setChangedCallback(Public::Plinth::Function<void (*)()>([raw]() { raw->playerChanged(); }));
	// Must come before play: starting leads to paneChanged and updateFrameTimer, which looks for
	// playing panes in this list.
	panes.push_back(std::move(pane));
	if (play) raw->playWindowPlayer->play(true);
	return raw;
}

// The old panes are destroyed first, so nodes must not refer to data inside a pane. Until
// layoutPanes runs at the end, dirtyPanes may still name destroyed panes; markDirty only compares
// those pointers.
void _PlayWindowContainer_OpenGL::replacePanes(const std::vector<ZLProtoClientViewNode>& nodes, bool keepIds) {
	panes.clear();
	QRectF extent;
	bool everyRect = !nodes.empty();
	for (const ZLProtoClientViewNode& node : nodes) {
		QRectF r = nodeRect(node.node.rect);
		// One node without a positive width and height sends all panes to the grid, since the
		// others' places would not fit with it.
		if (r.width() <= 0 || r.height() <= 0) everyRect = false;
		else extent = extent.isNull() ? r : extent.united(r);
	}
	layoutExtent = everyRect ? extent : QRectF();
	for (const ZLProtoClientViewNode& node : nodes) makePane(node, keepIds, true);
	layoutPanes();
}

// The tour part follows tourStateChanged, so clearing the view must not lose it.
void _PlayWindowContainer_OpenGL::clearView() {
	ZLProtoClientTourInfo keptTour = view.tour;
	view = ZLProtoClientViewInfo();
	view.tour = keptTour;
}

void _PlayWindowContainer_OpenGL::closeAllPlayWindow(PlayPaneOptType optType) {
	closePlayWindowPane(getAllPlayWindow(), optType);
}

// Pointers are only compared, so null, repeated or foreign entries do no harm. Remaining panes
// keep their places in a saved layout; the gaps are not filled.
void _PlayWindowContainer_OpenGL::closePlayWindowPane(const QList<PlayWindowPane*>& list, PlayPaneOptType optType) {
	std::unordered_set<const PlayWindowPane*> closing(list.begin(), list.end());
	size_t before = panes.size();
	panes.erase(std::remove_if(panes.begin(), panes.end(),
					[&](const std::unique_ptr<PlayWindowPane>& pane) { return closing.count(pane.get()) != 0; }),
		panes.end());
	bool changed = panes.size() != before;
	// The view is cleared only when no pane is left. Clearing one that was already empty does not
	// count as a change, so it sends no signal.
	if (optType == PlayPaneOptType_CloseAndClearView && panes.empty()) {
		ZLProtoClientViewInfo old = view;
		clearView();
		changed = changed || !Zelmora::Protocol::zlFieldsEqual(old, view);
	}
	if (panes.empty()) layoutExtent = QRectF();
	if (!changed) return;
	layoutPanes();
	emit signalPlayWindowLayoutChanged();
}

// Sources that are not live are skipped. One signal covers the whole batch, and none is sent when
// no pane was made.
QList<PlayWindowPane*> _PlayWindowContainer_OpenGL::addLivePlayWindowPans(const QList<ZLProtoLayoutNodeSource>& sources,
	PlayPaneAddType addType, PlayerWindowType windowType, bool play) {
	QList<PlayWindowPane*> made;
	if (!acceptedAdd(addType, windowType)) return made;
	for (const ZLProtoLayoutNodeSource& source : sources) {
		if (!isLive(source)) continue;
		ZLProtoClientViewNode node;
		node.node.source = source;
		made.append(makePane(node, false, play));
	}
	if (made.isEmpty()) return made;
	// Panes added one by one have no node rectangle: all panes go into a grid.
	layoutExtent = QRectF();
	layoutPanes();
	emit signalPlayWindowLayoutChanged();
	return made;
}

// A stream without any text still gets a pane, but canShow keeps it stopped even when play is
// true.
PlayWindowPane* _PlayWindowContainer_OpenGL::createPublishLivePlayWindowPan(const ZLProtoLayoutNodeSource_Publish& publish,
	PlayPaneAddType addType, PlayerWindowType windowType, bool play) {
	if (!acceptedAdd(addType, windowType)) return nullptr;
	ZLProtoClientViewNode node;
	node.node.source.type = Zelmora::Protocol::ZLProtoLayoutNodeSourceType_Publish;
	node.node.source.publish = publish;
	PlayWindowPane* pane = makePane(node, false, play);
	layoutExtent = QRectF();
	layoutPanes();
	emit signalPlayWindowLayoutChanged();
	return pane;
}

// Replaces all panes under new ids and leaves the view record alone. The signal is left out only
// when there were no panes before and there are none after.
QList<PlayWindowPane*> _PlayWindowContainer_OpenGL::restoreLiveViewInfo(const ZLProtoViewInfo& saved) {
	bool hadPanes = !panes.empty();
	std::vector<ZLProtoClientViewNode> nodes;
	nodes.reserve(saved.layout.nodes.size());
	for (const auto& layoutNode : saved.layout.nodes) {
		ZLProtoClientViewNode node;
		node.node = layoutNode;
		nodes.push_back(node);
	}
	replacePanes(nodes, false);
	if (hadPanes || !panes.empty()) emit signalPlayWindowLayoutChanged();
	return getAllPlayWindow();
}

QList<PlayWindowPane*> _PlayWindowContainer_OpenGL::restoreLiveClientViewInfo(const ZLProtoClientViewInfo& saved) {
	bool hadPanes = !panes.empty();
	// Must be read before view is overwritten below, or a running tour would go unnoticed and not
	// be told to stop.
	bool tourUnderWay = view.tour.plan.state != Zelmora::Protocol::ZLProtoTourState_None ||
						tour->getTourState() != Zelmora::Protocol::ZLProtoTourState_None;
	ZLProtoClientViewInfo newView = viewWithoutNodes(saved);
	bool viewChanged = !Zelmora::Protocol::zlFieldsEqual(view, newView);
	view = newView;
	replacePanes(saved.detail.nodes, true);
	if (hadPanes || !panes.empty() || viewChanged) emit signalPlayWindowLayoutChanged();

	const ZLProtoTourPlanInfo& plan = saved.tour.plan;
	if (plan.state != Zelmora::Protocol::ZLProtoTourState_None)
		emit signalStartTour(plan, plan.state == PlayWindowContainer_Tour::TourState_Paused);
	else if (tourUnderWay)
		emit signalStopTour();
	// The slots above may have changed the panes already.
	return getAllPlayWindow();
}

// The nodes in view stay empty, so the result lists exactly the current panes, in order and with
// the ids that restoreLiveClientViewInfo keeps.
ZLProtoClientViewInfo _PlayWindowContainer_OpenGL::saveLiveClientViewInfo() const {
	ZLProtoClientViewInfo saved = view;
	saved.detail.nodes.reserve(panes.size());
	for (const auto& pane : panes) saved.detail.nodes.push_back(pane->viewNode);
	return saved;
}

// With a single pane, the saved layout and the grid both give it the whole widget. The source is
// copied before replacePanes destroys the old panes.
void _PlayWindowContainer_OpenGL::showTourStep(const ZLProtoLayoutNodeSource& source) {
	ZLProtoClientViewNode node;
	node.node.source = source;
	replacePanes({node}, false);
	emit signalPlayWindowLayoutChanged();
}

void _PlayWindowContainer_OpenGL::tourStateChanged(const ZLProtoTourPlanInfo* plan, ZLProtoTourState state) {
	if (state == Zelmora::Protocol::ZLProtoTourState_None) {
		view.tour = ZLProtoClientTourInfo();
		return;
	}
	// A null plan means that only the state changed; the plan stored earlier stays. The state
	// argument wins over the one inside the plan.
	if (plan != nullptr) view.tour.plan = *plan;
	view.tour.plan.state = state;
}

void _PlayWindowContainer_OpenGL::layoutPanes() {
	const qreal w = width();
	const qreal h = height();
	if (!layoutExtent.isNull() && layoutExtent.width() > 0 && layoutExtent.height() > 0) {
		const qreal sx = w / layoutExtent.width();
		const qreal sy = h / layoutExtent.height();
		for (auto& pane : panes) {
			// Moves the extent to the origin, then stretches each axis by itself. With an extent
			// from 100 to 500 in an 800 pixel wide widget the scale is 2, and a node from 300 to
			// 500 lands at 400 with width 400.
			QRectF r = nodeRect(pane->viewNode.node.rect).translated(-layoutExtent.topLeft());
			pane->rect = QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy);
		}
	} else if (!panes.empty()) {
		const int count = static_cast<int>(panes.size());
		// The smallest square that holds all panes sets the columns, and rows are rounded up. Five
		// panes give 3 columns and (5 + 2) / 3 = 2 rows; the last one, index 4, goes to column 1,
		// row 1, and one cell stays black.
		const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
		const int rows = (count + columns - 1) / columns;
		for (int i = 0; i < count; ++i) {
			panes[i]->rect = QRectF(w * (i % columns) / columns, h * (i / columns) / rows, w / columns, h / rows);
		}
	}
	for (auto& pane : panes) {
		std::shared_ptr<Zelmora::Player::ZLPlayer> zl = pane->zlPlayer();
		if (zl) zl->setViewSize(static_cast<unsigned>(qRound(pane->rect.width())), static_cast<unsigned>(qRound(pane->rect.height())));
	}
	repaintAll = true;
	// The full repaint covers these entries, and after a close they may point to destroyed panes.
	dirtyPanes.clear();
	updateFrameTimer();
	update();
}

void _PlayWindowContainer_OpenGL::markDirty(PlayWindowPane* pane, const QRegion& region) {
	for (auto& dirty : dirtyPanes) {
		if (dirty.first != pane) continue;
		// An empty region stands for the whole pane, so it must absorb any part; simply adding
		// would shrink a full repaint to that part.
		if (dirty.second.isEmpty() || region.isEmpty()) dirty.second = QRegion();
		else dirty.second += region;
		return;
	}
	dirtyPanes.emplace_back(pane, region);
}

void _PlayWindowContainer_OpenGL::paneChanged(PlayWindowPane* pane) {
	markDirty(pane, QRegion());
	updateFrameTimer();
	update();
}

void _PlayWindowContainer_OpenGL::updateFrameTimer() {
	bool anyPlaying = false;
	for (const auto& pane : panes) anyPlaying = anyPlaying || pane->playWindowPlayer->isPlaying();
	bool wanted = anyPlaying && isVisible();
	// Starting a running timer would restart its interval, and frequent pane changes could then
	// hold back the ticks.
	if (wanted && !frameTimer.isActive()) frameTimer.start();
	if (!wanted && frameTimer.isActive()) frameTimer.stop();
}

// Only what moved is painted again: the markers of playing panes and their time.
void _PlayWindowContainer_OpenGL::onFrame() {
	// Kept for paintGL, so the marker is drawn exactly where the region collected here expects it.
	// A clock read at paint time could put it outside the clip.
	frameClockMs = clock.elapsed();
	frameTime = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
	bool any = false;
	for (auto& pane : panes) {
		if (!pane->playWindowPlayer->isPlaying()) continue;
		markDirty(pane.get(), pane->frameChange(frameClockMs, frameTime));
		any = true;
	}
	if (any) update();
}

void _PlayWindowContainer_OpenGL::showEvent(QShowEvent* event) {
	PlayWindowOpenGL::showEvent(event);
	updateFrameTimer();
}

void _PlayWindowContainer_OpenGL::hideEvent(QHideEvent* event) {
	PlayWindowOpenGL::hideEvent(event);
	updateFrameTimer();
}

// Pictures carry translated names.
void _PlayWindowContainer_OpenGL::changeEvent(QEvent* event) {
	if (event->type() == QEvent::LanguageChange) {
		// A null image matches no pane size, so renderBasePicture draws again although size and
		// play state are the same.
		for (auto& pane : panes) pane->basePicture = QImage();
		repaintAll = true;
		update();
	}
	PlayWindowOpenGL::changeEvent(event);
}

void _PlayWindowContainer_OpenGL::initializeGL() {
	initializeOpenGLFunctions();
	// A new context holds nothing painted earlier, so partial updates have no picture to build on.
	repaintAll = true;
}

void _PlayWindowContainer_OpenGL::resizeGL(int, int) {
	// Only the places of the panes change: not a change of the layout.
	layoutPanes();
}

void _PlayWindowContainer_OpenGL::paintGL() {
	// Clears before the painter opens, and only for a full repaint; otherwise the framebuffer
	// still holds the panes that are not dirty.
	if (repaintAll) {
		glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
	}
	QPainter painter(this);
	if (repaintAll) {
		for (auto& pane : panes) {
			pane->paint(painter, frameClockMs, frameTime, pane->screenRect());
			++paintedPanes;
		}
	} else {
		for (const auto& dirty : dirtyPanes) {
			PlayWindowPane* pane = dirty.first;
			// Empty means the whole pane here too. Otherwise each rectangle gets its own paint
			// call, yet the pane counts once in paintedPanes.
			if (dirty.second.isEmpty()) {
				pane->paint(painter, frameClockMs, frameTime, pane->screenRect());
			} else {
				for (const QRect& part : dirty.second) pane->paint(painter, frameClockMs, frameTime, part);
			}
			++paintedPanes;
		}
	}
	// Reset only after painting, so that requests made before this pass are served by it and the
	// next pass starts from nothing.
	repaintAll = false;
	dirtyPanes.clear();
}
