// The X side of DisplayMonitors_posix.cpp, for its tests: an X error trap and the
// RandR requests made inside one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/DisplayMonitors.h"

// After our own headers: Xlib defines macros such as Bool and Status.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Zelmora {
namespace Os {
namespace detail {

// While it lives, X errors of its display connection are noted instead of ending the
// process (Xlib's default handler exits); errors of other connections go on to the
// handler that was set before. The handler is process-wide: one trap at a time in the
// process, and the destructor syncs and puts the previous handler back.
class XErrorTrap {
public:
	explicit XErrorTrap(Display* display);
	~XErrorTrap();
	XErrorTrap(const XErrorTrap&) = delete;
	XErrorTrap& operator=(const XErrorTrap&) = delete;

	// Syncs, then tells whether a request of the display failed since the last call.
	bool takeError();

private:
	std::unique_lock<std::mutex> lock_;
	Display* display_;
	XErrorHandler previous_;
};

// RandR requests of one connection; make an XErrorTrap for the connection first. An
// output or CRTC that is gone (unplugged between two requests) is a false result.
class RandrSession {
public:
	struct Output {
		std::string name;
		bool connected = false;
		RRCrtc crtc = None;
		std::vector<uint8_t> edid;
	};

	explicit RandrSession(Display* display);
	~RandrSession();
	RandrSession(const RandrSession&) = delete;
	RandrSession& operator=(const RandrSession&) = delete;

	// RandR 1.2 or later, with the screen resources read.
	bool available() const { return resources_ != nullptr; }
	// The outputs of the screen resources, in their order.
	std::vector<RROutput> outputIds() const;
	bool output(RROutput id, Output& output);
	// The CRTC's rectangle; false when it is gone or shows nothing.
	bool crtc(RRCrtc id, MonitorRect& rect);
	// The name of the provider driving each output (RandR 1.4); empty without providers.
	std::map<RROutput, std::string> providerNames();
	// The monitors of the connected outputs that a CRTC drives (primary first) and
	// every output of the resources.
	DisplayLayout layout();

private:
	Display* display_;
	int major_ = 0;
	int minor_ = 0;
	XRRScreenResources* resources_ = nullptr;
	Atom edidAtom_ = None;
};

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
