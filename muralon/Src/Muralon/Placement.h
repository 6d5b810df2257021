// The arithmetic of placing the wall window on one monitor: the scale of the monitor,
// the edges the target lies nearer to, the target converted by the scale, and the
// window's normal rectangle from it. Pure functions; right and bottom edges exclusive.
#pragma once

#include <cstdint>

#include <QRect>

#include "os/DisplayMonitors.h"
#include "os/WindowPlacement.h"

namespace Zelmora {
namespace Muralon {

struct MonitorPlacement {
	bool leftAnchor = true;
	bool topAnchor = true;
	// The target in the monitor's scale (edges as on Windows' RECT: right and bottom exclusive).
	Os::PlacementRect out;
};

// The scale from the application's pixel ratio and the monitor's logical (v) and
// physical (dv) vertical resolution. A monitor that reports 0 for either keeps the
// application's ratio.
float placementScale(double ratio, int v, int dv);

// target converted for the monitor at monitor with scale s; every quotient taken in
// single precision and truncated toward zero.
MonitorPlacement placeOnMonitor(const QRect& target, const Os::MonitorRect& monitor, float s);

// The window's normal rectangle from out, grown from the anchoring edges by the
// application's pixel ratio p.
Os::PlacementRect normalPosition(const MonitorPlacement& placement, double p);

// The corners of target that QRect::contains finds in the monitor (topLeft, topRight,
// bottomLeft, bottomRight, with Qt's inclusive right and bottom).
bool targetTouchesMonitor(const QRect& target, const Os::MonitorRect& monitor);

}  // namespace Muralon
}  // namespace Zelmora
