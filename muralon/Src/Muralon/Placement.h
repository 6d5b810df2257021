// The arithmetic of placing the wall window on one monitor: the scale of the monitor,
// the edges the target lies nearer to, the target converted by the scale, and the
// window's normal rectangle from it. Pure functions; right and bottom edges exclusive.
// Edges and their differences are taken in 64 bits, so that no area of 32-bit edges
// overflows; a result the window's 32-bit rectangle cannot hold is refused.
#pragma once

#include <cstdint>

#include <QRect>

#include "os/DisplayMonitors.h"
#include "os/WindowPlacement.h"

namespace Zelmora {
namespace Muralon {

// An area in desktop pixels, right and bottom exclusive.
struct PlacementArea {
	int64_t left = 0;
	int64_t top = 0;
	int64_t right = 0;
	int64_t bottom = 0;
};

// The area of a rectangle: right = left + width, bottom = top + height.
PlacementArea areaOf(const QRect& rect);

// True when a window's rectangle (edges, width and height as 32-bit numbers) holds area.
bool fitsWindowRect(const PlacementArea& area);

struct MonitorPlacement {
	bool leftAnchor = true;
	bool topAnchor = true;
	// The target in the monitor's scale.
	PlacementArea out;
};

// The scale from the application's pixel ratio and the monitor's logical (v) and
// physical (dv) vertical resolution. A monitor that reports 0 for either keeps the
// application's ratio.
float placementScale(double ratio, int v, int dv);

// target converted for the monitor at monitor with scale s; every quotient taken in
// single precision and truncated toward zero. False when a converted edge is no
// finite number that 64 bits hold.
bool placeOnMonitor(const PlacementArea& target, const Os::MonitorRect& monitor, float s, MonitorPlacement& placement);

// The window's normal rectangle from out, grown from the anchoring edges by the
// application's pixel ratio p. False when the window's rectangle cannot hold it.
bool normalPosition(const MonitorPlacement& placement, double p, Os::PlacementRect& normal);

// The corners of target that QRect::contains finds in the monitor (topLeft, topRight,
// bottomLeft, bottomRight, with Qt's inclusive right and bottom).
bool targetTouchesMonitor(const PlacementArea& target, const Os::MonitorRect& monitor);

}  // namespace Muralon
}  // namespace Zelmora
