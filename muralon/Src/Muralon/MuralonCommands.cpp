// The wall window's operations behind the wall commands.
#include <cmath>
#include <cstdint>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QPixmap>
#include <QWidget>

#include "Base/SystemTime.h"
#include "DexCommon/ObjectManager.h"
#include "DexCommon/ServiceManager.h"
#include "KvoSDK/ISystemResource.h"
#include "Muralon/Muralon.h"
#include "Muralon/Muralon_p.h"
#include "os/WindowPlacement.h"

using Public::Plinth::ErrorInfo;
using Public::Plinth::Time;
using Zelmora::Player::FishEyePoint;
using Zelmora::Player::IFishEyeControl;
using Zelmora::Player::ZLPlayer;
using namespace Zelmora::Protocol;

namespace {

const float digitalZoomStart = 0.5f;
const unsigned unsetCoordinate = 0xFFFFFFFFu;
const int identifyMinimumPx = 300;
const int identifyFontPx = 40;
const int identifyShownMs = 3000;
const char identifyStyleSheet[] = "QLabel { font-size: 48px; color: #ffffff; } QFrame { background-color: #000000;} ";

// The one failure code of the commands: a caller cannot tell a missing body from an unknown pane
// or a pane without a player.
ErrorInfo failed() { return ErrorInfo(Public::Plinth::Error_Code_Fail); }

// Null when the service manager is not registered or its system object is of another type;
// playLive then manages without it.
std::shared_ptr<Zelmora::Kvo::ISystemResource> systemResource() {
	ServiceManager* services =
		dynamic_cast<ServiceManager*>(ObjectManager::instance()->getBasicObject(QStringLiteral("ServiceManager")));
	if (services == nullptr) return nullptr;
	return std::dynamic_pointer_cast<Zelmora::Kvo::ISystemResource>(services->getSystemObject());
}

// -1.0 stands for an unset coordinate; anything else is a share of the pane's extent,
// truncated. False for a share that is not a number or whose truncated value no 32-bit
// unsigned holds: converting those would be undefined.
bool scaledCoordinate(float share, double extent, unsigned& coordinate) {
	// The comparison is exact, so only -1.0 itself means unset. For an extent of 1920 a share of
	// 0.333 gives 639.36, stored as 639. Shares above 1 are not clamped: 1.5 gives 2880. A tiny
	// negative share such as -0.001 on 640 truncates to negative zero, passes the range test and
	// becomes 0.
	if (share == -1.0f) {
		coordinate = unsetCoordinate;
		return true;
	}
	double scaled = std::trunc(extent * share);
	if (!std::isfinite(scaled) || scaled < 0.0 || scaled > static_cast<double>(UINT32_MAX)) return false;
	coordinate = static_cast<unsigned>(scaled);
	return true;
}

// Sets reserved explicitly, so that the control does not get a leftover stack value in it.
FishEyePoint fishEyePoint(int32_t x, int32_t y) {
	FishEyePoint point;
	point.x = x;
	point.y = y;
	point.reserved = 0;
	return point;
}

}  // namespace

// The pane preamble of the commands that address a pane: the pane and its player.
#define ZL_PANE_PLAYER(id)                                          \
	PlayWindowPane* pane = data->findPane(id);                      \
	if (pane == nullptr) return failed();                           \
	std::shared_ptr<ZLPlayer> player = pane->zlPlayer();            \
	if (!player) return failed();

// Extends the pane preamble by the player's fish-eye control. Both macros declare locals (pane,
// player, fishEye) and return from the enclosing method, so each method can use one of them once,
// at its top level. Methods with a body test it before the macro, which makes an undecoded body
// fail before any pane is looked up.
#define ZL_PANE_FISHEYE(id)                                             \
	ZL_PANE_PLAYER(id)                                                  \
	std::shared_ptr<IFishEyeControl> fishEye = player->getFishEyeControl(); \
	if (!fishEye) return failed();

// The body is tested before anything closes, so an undecoded command leaves the wall as it was.
// playLive then stops the tour and marks the layout as changed.
ErrorInfo Muralon::closeAllAndPlayLive(const std::shared_ptr<ZLProtoMuralonLivePlayInfos>& body) {
	if (!body) return failed();
	data->screenInfo->container->closeAllPlayWindow(PlayPaneOptType(1));
	return playLive(body);
}

// An empty node list means the whole wall, not nothing. Ids that match no pane are skipped without
// an error, so a list of only unknown ids still succeeds and still stops the tour.
ErrorInfo Muralon::closeWindows(const std::shared_ptr<ZLProtoMuralonWindowInfos>& body) {
	if (!body) return failed();
	_PlayWindowContainer_OpenGL* container = data->screenInfo->container.get();
	QList<PlayWindowPane*> panes;
	if (body->viewInfo.detail.nodes.empty()) {
		container->closeAllPlayWindow(PlayPaneOptType(1));
	} else {
		for (const ZLProtoClientViewNode& node : body->viewInfo.detail.nodes) {
			if (PlayWindowPane* pane = data->findPane(node.paneId)) panes.append(pane);
		}
	}
	// Also called after the close-all branch, then with an empty list.
	container->closePlayWindowPane(panes, PlayPaneOptType(0));
	if (data->tour != nullptr) data->tour->stopTour();
	showTourPauseLabel(false);
	data->layoutChanged = true;
	return ErrorInfo();
}

// Grabs the whole container into an encoded image; a wall without panes fails rather than giving
// an empty picture. out is assigned only after the encoding succeeded, so on failure the caller's
// pointer is unchanged.
ErrorInfo Muralon::captureToMemory(const std::shared_ptr<ZLProtoPlayerPlayCaptureMemoryRequest>& request,
								   std::shared_ptr<ZLProtoPlayerPlayCaptureMemory>& out) {
	if (!request || data->screenInfo->container->getAllPlayWindow().isEmpty()) return failed();
	// QWidget::grab is Qt 5's form of the obsolete QPixmap::grabWidget, same arguments.
	QPixmap pixmap = containerWidget()->grab(QRect(0, 0, -1, -1));
	// Any format number other than 1 and 2 falls back to jpg, so an unknown request still gets a
	// picture.
	const char* format = "jpg";
	if (request->format == 1)
		format = "png";
	else if (request->format == 2)
		format = "bmp";
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	// -1 asks Qt for the format's default quality.
	if (!pixmap.save(&buffer, format, -1)) return failed();
	std::shared_ptr<ZLProtoPlayerPlayCaptureMemory> capture = std::make_shared<ZLProtoPlayerPlayCaptureMemory>();
	capture->data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
	out = capture;
	return ErrorInfo();
}

// The body only has to be present; the zoom starts from the fixed factor with both coordinates
// unset, and setDigitalZoom or setDigitalOrigin gives the real values.
ErrorInfo Muralon::startDigitalZoom(const std::string& id, const std::shared_ptr<ZLProtoPlayerDigitalZoom>& body) {
	if (!body) return failed();
	ZL_PANE_PLAYER(id)
	return player->startDigital(digitalZoomStart, unsetCoordinate, unsetCoordinate);
}

ErrorInfo Muralon::setDigitalZoom(const std::string& id, const std::shared_ptr<ZLProtoPlayerDigitalZoom>& body) {
	if (!body) return failed();
	ZL_PANE_PLAYER(id)
	QRectF rect = pane->paneRect();
	unsigned x = 0, y = 0;
	// Both shares are converted before the player is called, so one bad coordinate leaves the zoom
	// untouched. In a pane of 640x360, shares of 0.5 and 0.25 become x 320 and y 90; the zoom
	// factor is passed on as received.
	if (!scaledCoordinate(body->x, rect.width(), x) || !scaledCoordinate(body->y, rect.height(), y)) return failed();
	return player->setDigitalPTZZoom(body->zoom, x, y);
}

ErrorInfo Muralon::setDigitalOrigin(const std::string& id, const std::shared_ptr<ZLProtoPlayerDigitalOrigin>& body) {
	if (!body) return failed();
	ZL_PANE_PLAYER(id)
	QRectF rect = pane->paneRect();
	unsigned x = 0, y = 0;
	// Same conversion as in setDigitalZoom: shares of the pane's current size, so the same body
	// gives other pixels after the pane was resized.
	if (!scaledCoordinate(body->x, rect.width(), x) || !scaledCoordinate(body->y, rect.height(), y)) return failed();
	return player->setDigitalPTZOrigin(x, y);
}

ErrorInfo Muralon::stopDigitalZoom(const std::string& id) {
	ZL_PANE_PLAYER(id)
	return player->stopDigital();
}

// The fish-eye commands from here on forward the body's values unchecked and return the control's
// own answer; only the missing body, pane, player or control is caught here.
ErrorInfo Muralon::createFishEye(const std::string& id, const std::shared_ptr<ZLProtoFishEyeCreate>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->create(body->value1, body->value2, body->value3);
}

ErrorInfo Muralon::closeFishEye(const std::string& id) {
	ZL_PANE_FISHEYE(id)
	return fishEye->close();
}

ErrorInfo Muralon::fishEyeGeneralControl1(const std::string& id, const std::shared_ptr<ZLProtoFishEyeGeneralControl>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->generalControl1(body->control);
}

ErrorInfo Muralon::fishEyeGeneralControl2(const std::string& id, const std::shared_ptr<ZLProtoFishEyeGeneralControl>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->generalControl2(body->control);
}

ErrorInfo Muralon::fishEyeGeneralControl3(const std::string& id, const std::shared_ptr<ZLProtoFishEyeGeneralControl>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->generalControl3(body->control);
}

ErrorInfo Muralon::fishEyeGeneralControl4(const std::string& id, const std::shared_ptr<ZLProtoFishEyeGeneralControl>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->generalControl4(body->control);
}

ErrorInfo Muralon::fishEyeSetPtzCmdSpeed(const std::string& id, const std::shared_ptr<ZLProtoFishEyeSetPtzCmdSpeed>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->setPtzCmdSpeed(body->speed);
}

ErrorInfo Muralon::fishEyeSetPtzPreset(const std::string& id, const std::shared_ptr<ZLProtoFishEyeSetPtzPreset>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->setPtzPreset(body->value1, body->value2, body->value3);
}

ErrorInfo Muralon::fishEyeSetRAspect(const std::string& id, const std::shared_ptr<ZLProtoFishEyeSetRAspect>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	return fishEye->setRAspect(body->aspect);
}

ErrorInfo Muralon::fishEyeMouseControl1(const std::string& id, const std::shared_ptr<ZLProtoFishEyeMouseControl>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	FishEyePoint point = fishEyePoint(body->x, body->y);
	// The point lives in this stack frame, so the pointer handed over is valid only during the
	// call. The other mouse commands pass theirs the same way.
	return fishEye->mouseControl1(&point);
}

ErrorInfo Muralon::fishEyeMouseControl2(const std::string& id, const std::shared_ptr<ZLProtoFishEyeMouseControl>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	FishEyePoint point = fishEyePoint(body->x, body->y);
	return fishEye->mouseControl2(&point);
}

ErrorInfo Muralon::fishEyeMouseControl3(const std::string& id, const std::shared_ptr<ZLProtoFishEyeMouseControl>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	FishEyePoint point = fishEyePoint(body->x, body->y);
	return fishEye->mouseControl3(&point);
}

ErrorInfo Muralon::fishEyeMouseWheel(const std::string& id, const std::shared_ptr<ZLProtoFishEyeMouseWheel>& body) {
	if (!body) return failed();
	ZL_PANE_FISHEYE(id)
	FishEyePoint point = fishEyePoint(body->x, body->y);
	return fishEye->mouseWheel(body->delta, &point);
}

// Shows the given sources, treating a single tour plan or view as a command for the whole wall.
// Any body that decoded gives success, even if none of its sources could be shown.
ErrorInfo Muralon::playLive(const std::shared_ptr<ZLProtoMuralonLivePlayInfos>& body) {
	if (!body) return failed();
	_PlayWindowContainer_OpenGL* container = data->screenInfo->container.get();
	// The running tour ends before anything new opens, so it cannot keep changing the wall under
	// the new sources.
	if (data->tour != nullptr) data->tour->stopTour();
	showTourPauseLabel(false);
	std::shared_ptr<Zelmora::Kvo::ISystemResource> resource = systemResource();

	bool handled = false;
	// A tour plan or view is honoured only as the sole source and only with a system resource.
	// Among several sources, or without the resource, it reaches the loop below, where no branch
	// takes it, and is passed over.
	if (body->sources.size() == 1 && resource) {
		const ZLProtoLayoutNodeSource& source = body->sources.front();
		if (source.type == ZLProtoLayoutNodeSourceType_TourPlan) {
			container->closeAllPlayWindow(PlayPaneOptType(1));
			ZLProtoTourPlanInfo plan;
			resource->getTourPlanInfo(source.stringId.id, plan);
			if (data->tour != nullptr) data->tour->startTour(plan, 0, true);
			// A tour started while somebody holds screen control must not run, so it is paused
			// right after its start. The leases outlive the previous tour, which is why they are
			// consulted here and not only in screenControl.
			std::lock_guard<std::mutex> lock(data->mutex);
			if (!data->leases.empty()) {
				if (data->tour != nullptr) data->tour->pauseTour();
				showTourPauseLabel(true);
			} else {
				showTourPauseLabel(false);
			}
			handled = true;
		} else if (source.type == ZLProtoLayoutNodeSourceType_View) {
			ZLProtoViewInfo view;
			resource->getViewInfo(source.stringId.id, view);
			container->restoreLiveViewInfo(view);
			handled = true;
		}
	}
	if (!handled) {
		for (const ZLProtoLayoutNodeSource& source : body->sources) {
			if (source.type == ZLProtoLayoutNodeSourceType_Publish) {
				container->createPublishLivePlayWindowPan(source.publish, PlayPaneAddType(1), PlayerWindowType(3), true);
			} else if (source.type == ZLProtoLayoutNodeSourceType_Live || source.type == ZLProtoLayoutNodeSourceType_LiveStream) {
				// Each live source is added by a call of its own, as a list of one.
				QList<ZLProtoLayoutNodeSource> one;
				one.append(source);
				container->addLivePlayWindowPans(one, PlayPaneAddType(1), PlayerWindowType(3), true);
			}
		}
	}
	data->layoutChanged = true;
	return ErrorInfo();
}

ErrorInfo Muralon::saveClientView(std::shared_ptr<ZLProtoMuralonWindowInfos>& out) {
	std::shared_ptr<ZLProtoMuralonWindowInfos> infos = std::make_shared<ZLProtoMuralonWindowInfos>();
	infos->viewInfo = data->screenInfo->container->saveLiveClientViewInfo();
	out = infos;
	return ErrorInfo();
}

ErrorInfo Muralon::restoreClientView(const std::shared_ptr<ZLProtoMuralonWindowInfos>& body) {
	if (!body) return failed();
	showTourPauseLabel(false);
	// Stopped before the view is restored: a stop afterwards would also hit a tour that the
	// restored view brings along.
	if (data->tour != nullptr) data->tour->stopTour();
	data->screenInfo->container->restoreLiveClientViewInfo(body->viewInfo);
	// Only a view saved with a tour in a non-zero state touches the tour again, and the current
	// leases, not the saved state, decide between paused and running.
	if (body->viewInfo.tour.plan.state != 0) {
		std::lock_guard<std::mutex> lock(data->mutex);
		if (!data->leases.empty()) {
			if (data->tour != nullptr) data->tour->pauseTour();
			showTourPauseLabel(true);
		} else {
			if (data->tour != nullptr) data->tour->resumeTour();
			showTourPauseLabel(false);
		}
	}
	data->layoutChanged = true;
	return ErrorInfo();
}

ErrorInfo Muralon::project(const std::shared_ptr<ZLProtoPlayerProjection>& body) {
	if (!body) return failed();
	ZLProtoLayoutNodeSource source;
	source.type = ZLProtoLayoutNodeSourceType_Publish;
	// The three texts are rotated, not copied one to one: a body with "a", "b", "c" gives a source
	// with "b", "c", "a".
	source.publish.text1 = body->text2;
	source.publish.text2 = body->text3;
	source.publish.text3 = body->text1;
	showTourPauseLabel(false);
	if (data->tour != nullptr) data->tour->stopTour();
	data->screenInfo->container->closeAllPlayWindow(PlayPaneOptType(0));
	PlayWindowPane* pane =
		data->screenInfo->container->createPublishLivePlayWindowPan(source.publish, PlayPaneAddType(1), PlayerWindowType(3), true);
	// By now the tour is stopped and the old panes have been told to close, so a failure here does
	// not bring the former wall back.
	if (pane == nullptr || pane->player() == nullptr) return failed();
	return pane->player()->play(true) ? ErrorInfo() : failed();
}

// Shows the screen's name in the middle of the wall for three seconds. A repeated call replaces
// the label and starts the time anew.
ErrorInfo Muralon::identify() {
	QWidget* container = containerWidget();
	std::shared_ptr<QLabel> label(new QLabel(QString::fromUtf8(data->virtualScreen.config.name.c_str()), nullptr,
											 Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
	data->identifyLabel = label;
	// The label's font before the identify font is set, as a painter on it would report.
	int textWidth = label->fontMetrics().horizontalAdvance(label->text());
	label->setFixedSize(std::max(textWidth, identifyMinimumPx), identifyMinimumPx);
	QFont font = QApplication::font();
	font.setPixelSize(identifyFontPx);
	label->setFont(font);
	label->setStyleSheet(QString::fromLatin1(identifyStyleSheet));
	label->setAlignment(Qt::AlignCenter);
	QRect geometry = container != nullptr ? container->geometry() : QRect();
	// The label has no parent, so the container's origin is added to get desktop coordinates. For
	// a container at (1920, 0) of 1920x1080 and a 420x300 label this gives (2670, 390).
	label->move((geometry.width() - label->width()) / 2 + geometry.x(),
				(geometry.height() - label->height()) / 2 + geometry.y());
	label->show();

	std::shared_ptr<QTimer> timer(new QTimer());
	data->identifyTimer = timer;
	QTimer* raw = timer.get();
	// The timer is its own context object, so the connection ends with it. The handler captures
	// the raw pointer, because a shared one stored in the timer's own connection would keep the
	// timer alive for good.
	connect(raw, &QTimer::timeout, raw,
			[this, raw]() {
				// Ignores a timer that a later identify has replaced; otherwise it would take away
				// the newer label too early.
				if (data->identifyTimer.get() != raw) return;
				if (data->identifyLabel) data->identifyLabel->hide();
				data->identifyLabel.reset();
				// The timer is released after this handler has returned.
				std::shared_ptr<QTimer> done = data->identifyTimer;
				data->identifyTimer.reset();
				// The empty lambda holds the last reference until the event loop runs it.
				// Destroying the timer right here would delete the sender in the middle of its own
				// signal.
				QTimer::singleShot(0, [done]() {});
			},
			Qt::DirectConnection);
	timer->setInterval(identifyShownMs);
	timer->start();

	// Brought above every window and left an ordinary one: a wall made top-most by an
	// earlier command is not top-most afterwards.
	Zelmora::Os::setTopMost(container, false);
	Zelmora::Os::bringToForeground(container);
	return ErrorInfo();
}

// Takes, renews or gives back one holder's lease, then brings the tour in line. A holder has to
// repeat its hold within leaseLifetimeMs, or onTimeOut drops it.
ErrorInfo Muralon::screenControl(const std::shared_ptr<ZLProtoScreenControl>& body) {
	if (!body) return failed();
	std::lock_guard<std::mutex> lock(data->mutex);
	// An empty key changes no lease, but the tour is still matched to the existing ones below.
	if (!body->key.empty()) {
		if (body->hold)
			data->leases[body->key] = Time::getCurrentMilliSecond();
		else
			data->leases.erase(body->key);
	}
	// With holders A and B, releasing A leaves the tour paused and releasing B resumes it. Without
	// a tour the lease is still recorded, and playLive applies it to the next tour.
	if (data->tour != nullptr && data->tour->getTourState() != 0) {
		if (!data->leases.empty()) {
			data->tour->pauseTour();
			showTourPauseLabel(true);
		} else {
			data->tour->resumeTour();
			showTourPauseLabel(false);
		}
	}
	return ErrorInfo();
}

ErrorInfo Muralon::setTopMost() {
	Zelmora::Os::setTopMost(containerWidget(), true);
	return ErrorInfo();
}

ErrorInfo Muralon::clearTopMost() {
	Zelmora::Os::setTopMost(containerWidget(), false);
	return ErrorInfo();
}
