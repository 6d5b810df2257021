/*
 * Reads the monitors and outputs of the X display over a connection opened for each query. RandR
 * is asked first, Xinerama when that yields no monitor, and the whole default screen stands in as
 * one monitor when both yield none. The requests run inside an error trap, since an output can
 * vanish between two of them and Xlib would otherwise end the process. The trap's state is shared
 * by the process and held under one mutex, so queries from several threads take turns. Scopes
 * matter: the RandR session ends before the trap, and the trap before the connection closes.
 */
#include "DisplayMonitors_posix_p.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>

#include <atomic>

#include "DisplayMonitors_p.h"

namespace Zelmora {
namespace Os {
namespace detail {

namespace {

std::mutex trapMutex;
// Read by the handler, which may run on any thread that talks to X.
std::atomic<Display*> trappedDisplay{nullptr};
std::atomic<XErrorHandler> previousHandler{nullptr};
std::atomic<bool> errorNoted{false};

// Runs inside Xlib, so it only sets a flag and makes no X request. Errors of other connections are
// passed on, as the handler is shared by the whole process.
int trapHandler(Display* display, XErrorEvent* event) {
	if (display == trappedDisplay.load()) {
		errorNoted = true;
		return 0;
	}
	XErrorHandler previous = previousHandler.load();
	return previous != nullptr ? previous(display, event) : 0;
}

Monitor makeMonitor(const std::string& name, int x, int y, int width, int height) {
	Monitor monitor;
	monitor.rect = MonitorRect{x, y, x + width, y + height};
	monitor.deviceName = name;
	// X reports no scaled pixels: the logical and the physical height are the same.
	monitor.verticalResolution = height;
	monitor.desktopVerticalResolution = height;
	return monitor;
}

// An EDID is 128 bytes per block and has at most 256 blocks.
const long maxEdidLongs = 256 * 128 / 4;

// The fallback for servers without usable RandR data. Heads keep the server's order and carry no
// EDID or adapter; a head 1 at x 1920 with width 1280 becomes "XINERAMA-1" with left 1920 and
// right 3200.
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

XErrorTrap::XErrorTrap(Display* display) : lock_(trapMutex), display_(display) {
	// Errors of requests sent before the trap are not ours to note.
	XSync(display_, False);
	errorNoted = false;
	// Set before the handler is installed, so that the handler recognises this display from its
	// first call.
	trappedDisplay = display_;
	previous_ = XSetErrorHandler(trapHandler);
	previousHandler = previous_;
}

XErrorTrap::~XErrorTrap() {
	// X errors arrive asynchronously: syncing while the trap is still installed catches those of
	// the last requests, which would otherwise reach the previous handler. The mutex is released
	// only after this body, when lock_ is destroyed.
	XSync(display_, False);
	XSetErrorHandler(previous_);
	trappedDisplay = nullptr;
	previousHandler = nullptr;
}

bool XErrorTrap::takeError() {
	XSync(display_, False);
	// Reading and clearing in one step makes each error count for one call only.
	return errorNoted.exchange(false);
}

RandrSession::RandrSession(Display* display) : display_(display) {
	int eventBase = 0;
	int errorBase = 0;
	int opcode = 0;
	// Asked through the core protocol first: the extension library keeps per-display
	// data that it never frees when the server lacks the extension.
	if (!XQueryExtension(display_, "RANDR", &opcode, &eventBase, &errorBase)) return;
	if (!XRRQueryExtension(display_, &eventBase, &errorBase) || !XRRQueryVersion(display_, &major_, &minor_)) return;
	// Outputs and CRTCs came with RandR 1.2. On an early return resources_ stays null, and the
	// other methods then give an empty or false result.
	if (major_ < 1 || (major_ == 1 && minor_ < 2)) return;
	// The current configuration, without making the server probe the hardware (that
	// stalls or flickers on real graphics cards), since the host asks every second.
	resources_ = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
	// With only-if-exists set, the atom is None when nobody has defined it; no output can then
	// have the property, and output() skips the request.
	edidAtom_ = XInternAtom(display_, "EDID", True);
}

RandrSession::~RandrSession() {
	if (resources_ != nullptr) XRRFreeScreenResources(resources_);
}

std::vector<RROutput> RandrSession::outputIds() const {
	if (resources_ == nullptr) return std::vector<RROutput>();
	return std::vector<RROutput>(resources_->outputs, resources_->outputs + resources_->noutput);
}

bool RandrSession::output(RROutput id, Output& output) {
	if (resources_ == nullptr) return false;
	XRROutputInfo* info = XRRGetOutputInfo(display_, resources_, id);
	if (info == nullptr) return false;
	Output result;
	result.name.assign(info->name, static_cast<size_t>(info->nameLen));
	result.connected = info->connection == RR_Connected;
	result.crtc = info->crtc;
	XRRFreeOutputInfo(info);
	if (edidAtom_ != None) {
		Atom type = None;
		int format = 0;
		unsigned long count = 0;
		unsigned long after = 0;
		unsigned char* data = nullptr;
		// The length is counted in units of four bytes: 8192 of them cover the 32768 bytes of the
		// largest EDID.
		int status = XRRGetOutputProperty(display_, id, edidAtom_, 0, maxEdidLongs, False, False, AnyPropertyType, &type,
										  &format, &count, &after, &data);
		// Format 8 makes count a number of bytes. A missing property comes back with format 0,
		// which leaves edid empty and is not a failure.
		if (status == Success && format == 8 && data != nullptr) result.edid.assign(data, data + count);
		if (data != nullptr) XFree(data);
	}
	output = result;
	return true;
}

bool RandrSession::crtc(RRCrtc id, MonitorRect& rect) {
	// A connected output that is switched off has no CRTC, so None is an ordinary case here.
	if (resources_ == nullptr || id == None) return false;
	XRRCrtcInfo* info = XRRGetCrtcInfo(display_, resources_, id);
	if (info == nullptr) return false;
	bool shows = info->width > 0 && info->height > 0;
	if (shows)
		rect = MonitorRect{info->x, info->y, info->x + static_cast<int32_t>(info->width), info->y + static_cast<int32_t>(info->height)};
	XRRFreeCrtcInfo(info);
	return shows;
}

std::map<RROutput, std::string> RandrSession::providerNames() {
	std::map<RROutput, std::string> names;
	// Providers need RandR 1.4; with an older version the adapter names just stay empty.
	if (resources_ == nullptr || (major_ == 1 && minor_ < 4)) return names;
	XRRProviderResources* providers = XRRGetProviderResources(display_, DefaultRootWindow(display_));
	if (providers == nullptr) return names;
	for (int i = 0; i < providers->nproviders; ++i) {
		XRRProviderInfo* provider = XRRGetProviderInfo(display_, resources_, providers->providers[i]);
		if (provider == nullptr) continue;
		std::string name(provider->name, static_cast<size_t>(provider->nameLen));
		// The first provider listed for an output is the one that drives it.
		for (int j = 0; j < provider->noutputs; ++j) names.insert(std::make_pair(provider->outputs[j], name));
		XRRFreeProviderInfo(provider);
	}
	XRRFreeProviderResources(providers);
	return names;
}

DisplayLayout RandrSession::layout() {
	DisplayLayout layout;
	if (resources_ == nullptr) return layout;
	// The primary output can be asked for from RandR 1.3 on. With None no id matches below, and
	// the monitors keep the order of the outputs.
	RROutput primary = (major_ > 1 || minor_ >= 3) ? XRRGetOutputPrimary(display_, DefaultRootWindow(display_)) : None;
	std::map<RROutput, std::string> adapters = providerNames();
	for (RROutput id : outputIds()) {
		Output output;
		// Gone since the resources were read: it has no monitor any more.
		if (!this->output(id, output)) continue;
		auto adapter = adapters.find(id);
		std::string adapterName = adapter == adapters.end() ? std::string() : adapter->second;
		// Recorded before the checks below, so a disconnected or switched-off output is listed
		// without having a monitor.
		layout.outputs.push_back(DisplayOutput{output.name, adapterName, output.connected});
		MonitorRect rect;
		if (!output.connected || !crtc(output.crtc, rect)) continue;
		Monitor monitor = makeMonitor(output.name, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
		monitor.edid = output.edid;
		monitor.adapter = adapterName;
		// Outputs A, B, C with B primary give the monitors B, A, C.
		if (id == primary)
			layout.monitors.insert(layout.monitors.begin(), monitor);
		else
			layout.monitors.push_back(monitor);
	}
	return layout;
}

DisplayLayout systemLayout() {
	DisplayLayout layout;
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) return layout;
	{
		XErrorTrap trap(display);
		{
			RandrSession randr(display);
			layout = randr.layout();
		}
		if (layout.monitors.empty()) {
			// The RandR outputs go too, as their names would not match the device names of the
			// fallback monitors; the list is rebuilt from those below.
			layout.outputs.clear();
			layout.monitors = xineramaHeads(display);
		}
		if (layout.monitors.empty()) {
			int screen = DefaultScreen(display);
			layout.monitors.push_back(makeMonitor("SCREEN-" + std::to_string(screen), 0, 0, DisplayWidth(display, screen),
												  DisplayHeight(display, screen)));
		}
		if (layout.outputs.empty())
			for (const Monitor& monitor : layout.monitors) layout.outputs.push_back(DisplayOutput{monitor.deviceName, "", true});
	}
	XCloseDisplay(display);
	return layout;
}

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
