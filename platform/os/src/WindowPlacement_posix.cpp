#include "WindowPlacement_p.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace Zelmora {
namespace Os {
namespace detail {

namespace {

// Qt places windows in device-independent pixels. A screen's logical geometry keeps
// its native top-left corner and divides its size by the screen's pixel ratio.
QRect nativeRectOf(const QScreen* screen) {
	QRect logical = screen->geometry();
	qreal ratio = screen->devicePixelRatio();
	return QRect(logical.topLeft(), QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

QScreen* screenAtNative(const QPoint& point) {
	for (QScreen* screen : QGuiApplication::screens()) {
		if (nativeRectOf(screen).contains(point)) return screen;
	}
	return QGuiApplication::primaryScreen();
}

QScreen* screenAtLogical(const QPoint& point) {
	QScreen* screen = QGuiApplication::screenAt(point);
	return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

QRect nativeGeometry(QWidget* window) {
	QRect logical = window->geometry();
	QScreen* screen = screenAtLogical(logical.topLeft());
	if (screen == nullptr) return logical;
	QPoint origin = screen->geometry().topLeft();
	qreal ratio = screen->devicePixelRatio();
	QPoint topLeft = origin + (logical.topLeft() - origin) * ratio;
	return QRect(topLeft, QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

void setNativeGeometry(QWidget* window, const QRect& native) {
	QScreen* screen = screenAtNative(native.topLeft());
	if (screen == nullptr) {
		window->setGeometry(native);
		return;
	}
	QPoint origin = screen->geometry().topLeft();
	qreal ratio = screen->devicePixelRatio();
	QPoint topLeft = origin + (native.topLeft() - origin) / ratio;
	window->setGeometry(QRect(topLeft, QSize(qRound(native.width() / ratio), qRound(native.height() / ratio))));
}

void setStaysOnTop(QWidget* window, bool on) {
	if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
	// Changing the flags hides a visible window; the caller shows it again.
	window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void activate(QWidget* window) {
	window->raise();
	window->activateWindow();
	if (QWindow* handle = window->windowHandle()) handle->requestActivate();
}

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
