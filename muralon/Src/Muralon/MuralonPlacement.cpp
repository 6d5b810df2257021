// Placement of the wall window over the monitor areas of its virtual screen.
#include <algorithm>

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "Base/Log.h"
#include "Muralon/Muralon.h"
#include "Muralon/Muralon_p.h"
#include "Muralon/Placement.h"
#include "os/DisplayMonitors.h"
#include "os/WindowPlacement.h"

using Public::Plinth::ErrorInfo;
using namespace Zelmora::Protocol;
namespace Os = Zelmora::Os;

// Stores the screen before anything else, because the geometry handler in placeOnArea calls this
// again with the stored copy. A screen without monitors is kept, but the window is neither moved
// nor shown. Success is returned even when the area could not be placed.
ErrorInfo Muralon::setVirtualScreen(const ZLProtoMuralonVirtualScreen& screen) {
	data->virtualScreen = screen;
	const std::vector<ZLProtoVirtualScreenMonitor>& monitors = data->virtualScreen.config.monitors;
	if (monitors.empty()) return ErrorInfo();
	Zelmora::Muralon::PlacementArea target;
	target.left = monitors.front().area.left;
	target.top = monitors.front().area.top;
	target.right = monitors.front().area.right;
	target.bottom = monitors.front().area.bottom;
	// Grows the target to the box around all monitors: 0,0-1920,1080 and 1920,0-3840,1080 give
	// 0,0-3840,1080.
	for (const ZLProtoVirtualScreenMonitor& monitor : monitors) {
		target.left = std::min<int64_t>(target.left, monitor.area.left);
		target.top = std::min<int64_t>(target.top, monitor.area.top);
		target.right = std::max<int64_t>(target.right, monitor.area.right);
		target.bottom = std::max<int64_t>(target.bottom, monitor.area.bottom);
	}
	bool placeable = placeOnArea(target, data->screenInfo);
	if (QWidget* container = containerWidget()) container->show();
	if (placeable)
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_INFO, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
								 "screen %s placed over %d,%d-%d,%d", data->virtualScreen.config.id, target.left, target.top,
								 target.right, target.bottom);
	return ErrorInfo();
}

// Goes through areaOf because QRect's right and bottom are inclusive while placeOnArea expects
// exclusive edges.
void Muralon::placeOnMonitors(const QRect& target, const std::shared_ptr<VirtualScreenInfo>& holder) {
	placeOnArea(Zelmora::Muralon::areaOf(target), holder);
}

// Works in two passes: the enumeration collects one rectangle per touched monitor, then the window
// receives them in that order. Without a window the monitors are still examined and the screens
// still connected. The result is false only when a touched monitor's rectangle was out of range.
bool Muralon::placeOnArea(const Zelmora::Muralon::PlacementArea& target, const std::shared_ptr<VirtualScreenInfo>& holder) {
	QWidget* window = holder && holder->container ? holder->container.get() : nullptr;
	std::shared_ptr<Os::DisplayMonitors> monitors = Os::displayMonitors();

	// Every monitor the target touches applies its placement in turn: the last one
	// decides. Worked out for all of them first, so that an area one of them cannot
	// place leaves the window where it is.
	std::vector<Os::PlacementRect> positions;
	bool representable = true;
	auto perMonitor = [&](Os::MonitorHandle handle, const Os::MonitorRect& rect) -> bool {
		Os::MonitorInfo info;
		if (!monitors->getMonitorInfo(handle, info)) return true;
		std::shared_ptr<Os::DeviceContext> dc = monitors->createDC(info.deviceName);
		if (!dc) return true;
		// Only corners count. With three 1920-wide monitors side by side and a target from 0 to
		// 5760, the first and third add a position and the middle one does not.
		if (!Zelmora::Muralon::targetTouchesMonitor(target, rect)) return true;
		int v = dc->getDeviceCaps(Os::VERTRES);
		int dv = dc->getDeviceCaps(Os::DESKTOPVERTRES);
		// The scale divides the target's offsets in placeOnMonitor, and normalPosition then
		// multiplies the size by the application's ratio, so both calls must see the same
		// devicePixelRatio.
		float s = Zelmora::Muralon::placementScale(qApp->devicePixelRatio(), v, dv);
		Zelmora::Muralon::MonitorPlacement placement;
		Os::PlacementRect normal;
		if (!Zelmora::Muralon::placeOnMonitor(target, rect, s, placement) ||
			!Zelmora::Muralon::normalPosition(placement, qApp->devicePixelRatio(), normal)) {
			Public::Plinth::logPrint(Public::Plinth::LOG_Level_WARN, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
									 "area %d,%d-%d,%d not placed: on monitor %s at scale %f it leaves the range of a "
									 "window's 32-bit rectangle; the window stays where it is",
									 target.left, target.top, target.right, target.bottom, info.deviceName,
									 static_cast<double>(s));
			representable = false;
			return true;
		}
		positions.push_back(normal);
		return true;
	};
	monitors->enumDisplayMonitors(Os::DisplayMonitors::EnumCallback(perMonitor));
	if (window != nullptr && representable) {
		for (const Os::PlacementRect& normal : positions) {
			// The current placement is read first so that only the normal rectangle and the show
			// command change.
			Os::WindowPlacement windowPlacement;
			Os::getWindowPlacement(window, windowPlacement);
			windowPlacement.normalPosition = normal;
			windowPlacement.showCmd = Os::SW_SHOWNORMAL;
			Os::setWindowPlacement(window, windowPlacement);
		}
	}

	for (QScreen* screen : QGuiApplication::screens()) {
		// Each placement passes here again, so the map keeps a screen from being connected twice;
		// a screen added later is picked up by the next placement. The handler re-applies the
		// stored virtual screen, so a geometry change also replaces an area set by showOnDesktop
		// or showOnRect if that screen has monitors.
		if (data->geometryConnections.count(screen) != 0) continue;
		data->geometryConnections[screen] = connect(
			screen, &QScreen::geometryChanged, this,
			[this](const QRect&) { setVirtualScreen(data->virtualScreen); }, Qt::DirectConnection);
		// The pointer serves only as a key here. Were the entry kept, a new screen at the same
		// address would count as connected and its changes would be missed.
		connect(screen, &QObject::destroyed, this, [this, screen]() { data->geometryConnections.erase(screen); },
				Qt::DirectConnection);
	}
	return representable;
}

void Muralon::showOnDesktop() {
	placeOnMonitors(QApplication::desktop()->geometry(), data->screenInfo);
	if (QWidget* container = containerWidget()) container->show();
}

// A null rectangle is the only failure reported; an area that cannot be placed still shows the
// container and returns success.
ErrorInfo Muralon::showOnRect(const std::shared_ptr<ZLProtoRect>& rect) {
	if (!rect) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	Zelmora::Muralon::PlacementArea target;
	target.left = rect->left;
	target.top = rect->top;
	target.right = rect->right;
	target.bottom = rect->bottom;
	placeOnArea(target, data->screenInfo);
	if (QWidget* container = containerWidget()) container->show();
	return ErrorInfo();
}
