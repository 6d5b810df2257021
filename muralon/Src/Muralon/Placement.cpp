/*
 * Turns a target area in desktop pixels into the normal rectangle of a window on one monitor. The
 * caller first tests whether a corner of the target lies on the monitor, then derives the scale,
 * converts the target with placeOnMonitor and passes that result to normalPosition. The anchors
 * chosen in the conversion decide which edges stay fixed when the size is multiplied again. No
 * state is kept between calls, and output parameters are written only on success.
 */
#include "Muralon/Placement.h"

#include <cmath>
#include <limits>

namespace Zelmora {
namespace Muralon {

namespace {

// Truncation toward zero of a value that 64 bits hold; false for any other.
template <typename Real>
bool truncated(Real value, int64_t& result) {
	// 2^63 is exact in float and double, while the largest int64_t is not. The lower bound is
	// inclusive because -2^63 itself fits; casting anything outside would be undefined.
	const Real limit = static_cast<Real>(9223372036854775808.0);  // 2^63
	if (!std::isfinite(value) || value >= limit || value < -limit) return false;
	result = static_cast<int64_t>(value);
	return true;
}

bool fits32(int64_t value) {
	return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// QRect::contains with proper false, for a rectangle from x1 to the inclusive x2.
bool within(int64_t p, int64_t x1, int64_t x2) {
	int64_t low = x1, high = x2;
	// x2 == x1 - 1 is an empty rectangle and is not swapped, so low exceeds high and no point
	// matches. With x1 = 10 and x2 = 4 the range becomes 4 to 10.
	if (x2 < x1 - 1) {
		low = x2;
		high = x1;
	}
	return p >= low && p <= high;
}

}  // namespace

// Uses width and height because QRect::right() is left + width - 1: a rectangle at 0 with width
// 1920 must give right 1920.
PlacementArea areaOf(const QRect& rect) {
	PlacementArea area;
	area.left = rect.left();
	area.top = rect.top();
	area.right = area.left + static_cast<int64_t>(rect.width());
	area.bottom = area.top + static_cast<int64_t>(rect.height());
	return area;
}

// Edges that fit do not imply a size that fits: -2000000000 to 2000000000 is 4000000000 wide and
// is refused.
bool fitsWindowRect(const PlacementArea& area) {
	// The window's QRect keeps right - 1 and bottom - 1 as well.
	return fits32(area.left) && fits32(area.top) && fits32(area.right) && fits32(area.bottom) &&
		   fits32(area.right - area.left) && fits32(area.bottom - area.top) &&
		   area.right > std::numeric_limits<int32_t>::min() && area.bottom > std::numeric_limits<int32_t>::min();
}

// With ratio 1, v 1080 and dv 2160 give 2, and v 2160 with dv 1080 gives 0.5. Equal values leave
// the ratio alone.
float placementScale(double ratio, int v, int dv) {
	if (v <= 0 || dv <= 0) return static_cast<float>(ratio);
	if (dv > v) {
		float q = static_cast<float>(dv) / static_cast<float>(v);
		if (q != 1.0f) ratio = ratio * q;
	} else {
		float q = static_cast<float>(v) / static_cast<float>(dv);
		if (q != 1.0f) ratio = ratio / q;
	}
	return static_cast<float>(ratio);
}

bool targetTouchesMonitor(const PlacementArea& target, const Os::MonitorRect& monitor) {
	const int64_t mx2 = static_cast<int64_t>(monitor.right) - 1;
	const int64_t my2 = static_cast<int64_t>(monitor.bottom) - 1;
	auto inside = [&](int64_t x, int64_t y) { return within(x, monitor.left, mx2) && within(y, monitor.top, my2); };
	const int64_t x2 = target.right - 1;
	const int64_t y2 = target.bottom - 1;
	return inside(target.left, target.top) || inside(x2, target.top) || inside(target.left, y2) || inside(x2, y2);
}

bool placeOnMonitor(const PlacementArea& target, const Os::MonitorRect& monitor, float s, MonitorPlacement& placement) {
	const int64_t L = monitor.left;
	const int64_t T = monitor.top;
	const int64_t R = monitor.right;
	const int64_t B = monitor.bottom;
	const int64_t l = target.left;
	const int64_t t = target.top;
	const int64_t r = target.right;
	const int64_t b = target.bottom;

	MonitorPlacement result;
	// The comparison is strict, so a tie anchors bottom or right; a target that fills the monitor
	// does so on both axes.
	result.topAnchor = distance(t, T) < distance(b, B);
	result.leftAnchor = distance(l, L) < distance(r, R);
	PlacementArea& out = result.out;
	int64_t first = 0, second = 0;
	bool ok = true;
	if (result.leftAnchor) {
		ok = truncated(static_cast<float>(l - L) / s, first) && truncated(static_cast<float>(r - L) / s, second);
		out.left = first + L;
		out.right = second + L;
	} else {
		// Here the finished edge is truncated, while the bottom branch truncates the quotient
		// before subtracting. At scale 2, R = 1920 and a distance of 1001 give 1419 from 1419.5; B
		// = 1080 and a distance of 101 give 1030, not 1029. A zero scale yields infinity or NaN,
		// which truncated refuses.
		ok = truncated(static_cast<float>(R) - static_cast<float>(R - r) / s, first) &&
			 truncated(static_cast<float>(R) - static_cast<float>(R - l) / s, second);
		out.right = first;
		out.left = second;
	}
	if (ok && result.topAnchor) {
		ok = truncated(static_cast<float>(t - T) / s, first) && truncated(static_cast<float>(b - T) / s, second);
		out.top = first + T;
		out.bottom = second + T;
	} else if (ok) {
		ok = truncated(static_cast<float>(B - b) / s, first) && truncated(static_cast<float>(B - t) / s, second);
		out.bottom = B - first;
		out.top = B - second;
	}
	if (!ok) return false;
	placement = result;
	return true;
}

bool normalPosition(const MonitorPlacement& placement, double p, Os::PlacementRect& normal) {
	const PlacementArea& out = placement.out;
	const double w = static_cast<double>(out.right - out.left);
	const double h = static_cast<double>(out.bottom - out.top);
	PlacementArea result;
	int64_t grown = 0;
	if (placement.leftAnchor) {
		result.left = out.left;
		if (!truncated(static_cast<double>(out.left) + w * p, grown)) return false;
		result.right = grown;
	} else {
		result.right = out.right;
		// Only the edge opposite the anchor moves: out from 960 to 1920 with p = 2 gives left =
		// 1920 - 960 * 2 = 0.
		if (!truncated(static_cast<double>(out.right) - w * p, grown)) return false;
		result.left = grown;
	}
	if (placement.topAnchor) {
		result.top = out.top;
		if (!truncated(static_cast<double>(out.top) + h * p, grown)) return false;
		result.bottom = grown;
	} else {
		result.bottom = out.bottom;
		if (!truncated(static_cast<double>(out.bottom) - h * p, grown)) return false;
		result.top = grown;
	}
	// Must come before the narrowing casts, which would otherwise change values beyond 32 bits.
	if (!fitsWindowRect(result)) return false;
	normal.left = static_cast<int32_t>(result.left);
	normal.top = static_cast<int32_t>(result.top);
	normal.right = static_cast<int32_t>(result.right);
	normal.bottom = static_cast<int32_t>(result.bottom);
	return true;
}

}  // namespace Muralon
}  // namespace Zelmora
