#include "DisplayMonitors_p.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

namespace Zelmora {
namespace Os {
namespace detail {

namespace {

Monitor makeMonitor(const std::string& name, int x, int y, int width, int height) {
	Monitor monitor;
	monitor.rect = MonitorRect{x, y, x + width, y + height};
	monitor.deviceName = name;
	// X reports no scaled pixels: the logical and the physical height are the same.
	monitor.verticalResolution = height;
	monitor.desktopVerticalResolution = height;
	return monitor;
}

// Active RandR outputs (connected and driven by a CRTC), the primary one first.
std::vector<Monitor> randrOutputs(Display* display) {
	std::vector<Monitor> monitors;
	int eventBase = 0;
	int errorBase = 0;
	int major = 0;
	int minor = 0;
	int opcode = 0;
	// Asked through the core protocol first: the extension library keeps per-display
	// data that it never frees when the server lacks the extension.
	if (!XQueryExtension(display, "RANDR", &opcode, &eventBase, &errorBase)) return monitors;
	if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor)) return monitors;
	if (major < 1 || (major == 1 && minor < 2)) return monitors;
	Window root = DefaultRootWindow(display);
	XRRScreenResources* resources = XRRGetScreenResources(display, root);
	if (resources == nullptr) return monitors;
	RROutput primary = (major > 1 || minor >= 3) ? XRRGetOutputPrimary(display, root) : None;
	for (int i = 0; i < resources->noutput; ++i) {
		XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
		if (output == nullptr) continue;
		if (output->connection == RR_Connected && output->crtc != None) {
			XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc);
			if (crtc != nullptr) {
				if (crtc->width > 0 && crtc->height > 0) {
					Monitor monitor = makeMonitor(std::string(output->name, output->nameLen), crtc->x, crtc->y,
												  static_cast<int>(crtc->width), static_cast<int>(crtc->height));
					if (resources->outputs[i] == primary)
						monitors.insert(monitors.begin(), monitor);
					else
						monitors.push_back(monitor);
				}
				XRRFreeCrtcInfo(crtc);
			}
		}
		XRRFreeOutputInfo(output);
	}
	XRRFreeScreenResources(resources);
	return monitors;
}

std::vector<Monitor> xineramaHeads(Display* display) {
	std::vector<Monitor> monitors;
	int eventBase = 0;
	int errorBase = 0;
	int opcode = 0;
	if (!XQueryExtension(display, "XINERAMA", &opcode, &eventBase, &errorBase)) return monitors;
	if (!XineramaQueryExtension(display, &eventBase, &errorBase) || !XineramaIsActive(display)) return monitors;
	int count = 0;
	XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
	if (heads == nullptr) return monitors;
	for (int i = 0; i < count; ++i) {
		monitors.push_back(makeMonitor("XINERAMA-" + std::to_string(heads[i].screen_number), heads[i].x_org,
									   heads[i].y_org, heads[i].width, heads[i].height));
	}
	XFree(heads);
	return monitors;
}

}  // namespace

std::vector<Monitor> systemMonitors() {
	std::vector<Monitor> monitors;
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) return monitors;
	monitors = randrOutputs(display);
	if (monitors.empty()) monitors = xineramaHeads(display);
	if (monitors.empty()) {
		int screen = DefaultScreen(display);
		monitors.push_back(makeMonitor("SCREEN-" + std::to_string(screen), 0, 0, DisplayWidth(display, screen),
									   DisplayHeight(display, screen)));
	}
	XCloseDisplay(display);
	return monitors;
}

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
