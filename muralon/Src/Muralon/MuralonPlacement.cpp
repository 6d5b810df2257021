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

ErrorInfo Muralon::setVirtualScreen(const ZLProtoMuralonVirtualScreen& screen) {
	data->virtualScreen = screen;
	const std::vector<ZLProtoVirtualScreenMonitor>& monitors = data->virtualScreen.config.monitors;
	if (monitors.empty()) return ErrorInfo();
	int32_t left = monitors.front().area.left;
	int32_t top = monitors.front().area.top;
	int32_t right = monitors.front().area.right;
	int32_t bottom = monitors.front().area.bottom;
	for (const ZLProtoVirtualScreenMonitor& monitor : monitors) {
		left = std::min(left, monitor.area.left);
		top = std::min(top, monitor.area.top);
		right = std::max(right, monitor.area.right);
		bottom = std::max(bottom, monitor.area.bottom);
	}
	placeOnMonitors(QRect(left, top, right - left, bottom - top), data->screenInfo);
	if (QWidget* container = containerWidget()) container->show();
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_INFO, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
							 "screen %s placed over %d,%d-%d,%d", data->virtualScreen.config.id, left, top, right, bottom);
	return ErrorInfo();
}

void Muralon::placeOnMonitors(const QRect& target, const std::shared_ptr<VirtualScreenInfo>& holder) {
	QWidget* window = holder && holder->container ? holder->container.get() : nullptr;
	std::shared_ptr<Os::DisplayMonitors> monitors = Os::displayMonitors();

	// Every monitor the target touches applies its placement in turn: the last one decides.
	auto perMonitor = [&](Os::MonitorHandle handle, const Os::MonitorRect& rect) -> bool {
		Os::MonitorInfo info;
		if (!monitors->getMonitorInfo(handle, info)) return true;
		std::shared_ptr<Os::DeviceContext> dc = monitors->createDC(info.deviceName);
		if (!dc) return true;
		if (!Zelmora::Muralon::targetTouchesMonitor(target, rect)) return true;
		int v = dc->getDeviceCaps(Os::VERTRES);
		int dv = dc->getDeviceCaps(Os::DESKTOPVERTRES);
		float s = Zelmora::Muralon::placementScale(qApp->devicePixelRatio(), v, dv);
		Zelmora::Muralon::MonitorPlacement placement = Zelmora::Muralon::placeOnMonitor(target, rect, s);
		if (window != nullptr) {
			Os::WindowPlacement windowPlacement;
			Os::getWindowPlacement(window, windowPlacement);
			windowPlacement.normalPosition = Zelmora::Muralon::normalPosition(placement, qApp->devicePixelRatio());
			windowPlacement.showCmd = Os::SW_SHOWNORMAL;
			Os::setWindowPlacement(window, windowPlacement);
		}
		return true;
	};
	monitors->enumDisplayMonitors(Os::DisplayMonitors::EnumCallback(perMonitor));

	for (QScreen* screen : QGuiApplication::screens()) {
		if (data->geometryConnections.count(screen) != 0) continue;
		data->geometryConnections[screen] = connect(
			screen, &QScreen::geometryChanged, this,
			[this](const QRect&) { setVirtualScreen(data->virtualScreen); }, Qt::DirectConnection);
		connect(screen, &QObject::destroyed, this, [this, screen]() { data->geometryConnections.erase(screen); },
				Qt::DirectConnection);
	}
}

void Muralon::showOnDesktop() {
	placeOnMonitors(QApplication::desktop()->geometry(), data->screenInfo);
	if (QWidget* container = containerWidget()) container->show();
}

ErrorInfo Muralon::showOnRect(const std::shared_ptr<ZLProtoRect>& rect) {
	if (!rect) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	placeOnMonitors(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top), data->screenInfo);
	if (QWidget* container = containerWidget()) container->show();
	return ErrorInfo();
}
