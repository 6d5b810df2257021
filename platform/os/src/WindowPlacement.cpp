/*
 * Reads and applies a Qt window's position and show state as a WindowPlacement, and raises or
 * activates windows. Rectangles pass to and from the detail functions in native pixels. A null
 * window gives false.
 */
#include "os/WindowPlacement.h"

#include <QWidget>

#include "WindowPlacement_p.h"

namespace Zelmora {
namespace Os {

bool getWindowPlacement(QWidget* window, WindowPlacement& placement) {
	if (window == nullptr) return false;
	window->winId();
	QRect native = detail::nativeGeometry(window);
	// right and bottom are one past the edge: x 10 and width 100 give 110, where QRect::right()
	// would give 109.
	placement.normalPosition = PlacementRect{native.x(), native.y(), native.x() + native.width(),
											 native.y() + native.height()};
	if (!window->isVisible())
		placement.showCmd = SW_HIDE;
	else if (window->isMinimized())
		placement.showCmd = SW_SHOWMINIMIZED;
	else if (window->isMaximized())
		placement.showCmd = SW_SHOWMAXIMIZED;
	else
		placement.showCmd = SW_SHOWNORMAL;
	return true;
}

bool setWindowPlacement(QWidget* window, const WindowPlacement& placement) {
	if (window == nullptr) return false;
	const PlacementRect& rect = placement.normalPosition;
	QRect native(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
	switch (placement.showCmd) {
	case SW_HIDE:
		window->hide();
		detail::setNativeGeometry(window, native);
		break;
	case SW_SHOWMINIMIZED:
		detail::setNativeGeometry(window, native);
		window->showMinimized();
		break;
	case SW_SHOWMAXIMIZED:
		detail::setNativeGeometry(window, native);
		window->showMaximized();
		break;
	default:
		// A minimized or maximized window is restored first, so that the rectangle applies to its
		// normal state.
		if (window->isMinimized() || window->isMaximized()) window->showNormal();
		detail::setNativeGeometry(window, native);
		window->show();
		break;
	}
	return true;
}

bool setTopMost(QWidget* window, bool topMost) {
	if (window == nullptr) return false;
	detail::setStaysOnTop(window, topMost);
	// Changing the flag hides a visible window, so it is shown again; a hidden one becomes visible
	// too.
	window->show();
	if (topMost) window->raise();
	return true;
}

bool bringToForeground(QWidget* window) {
	if (window == nullptr) return false;
	if (window->isMinimized()) window->showNormal();
	window->show();
	detail::activate(window);
	return true;
}

}  // namespace Os
}  // namespace Zelmora
