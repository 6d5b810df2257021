#include "Muralon/Placement.h"

#include <cstdlib>

namespace Zelmora {
namespace Muralon {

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

bool targetTouchesMonitor(const QRect& target, const Os::MonitorRect& monitor) {
	QRect m(monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top);
	return m.contains(target.topLeft(), false) || m.contains(target.topRight(), false) ||
		   m.contains(target.bottomLeft(), false) || m.contains(target.bottomRight(), false);
}

MonitorPlacement placeOnMonitor(const QRect& target, const Os::MonitorRect& monitor, float s) {
	const int32_t L = monitor.left;
	const int32_t T = monitor.top;
	const int32_t R = monitor.right;
	const int32_t B = monitor.bottom;
	const int32_t l = target.left();
	const int32_t t = target.top();
	const int32_t r = target.left() + target.width();
	const int32_t b = target.top() + target.height();

	MonitorPlacement placement;
	placement.topAnchor = std::abs(t - T) < std::abs(b - B);
	placement.leftAnchor = std::abs(l - L) < std::abs(r - R);
	Os::PlacementRect& out = placement.out;
	if (placement.leftAnchor) {
		out.left = static_cast<int32_t>(static_cast<float>(l - L) / s) + L;
		out.right = static_cast<int32_t>(static_cast<float>(r - L) / s) + L;
	} else {
		out.right = static_cast<int32_t>(static_cast<float>(R) - static_cast<float>(R - r) / s);
		out.left = static_cast<int32_t>(static_cast<float>(R) - static_cast<float>(R - l) / s);
	}
	if (placement.topAnchor) {
		out.top = static_cast<int32_t>(static_cast<float>(t - T) / s) + T;
		out.bottom = static_cast<int32_t>(static_cast<float>(b - T) / s) + T;
	} else {
		out.bottom = B - static_cast<int32_t>(static_cast<float>(B - b) / s);
		out.top = B - static_cast<int32_t>(static_cast<float>(B - t) / s);
	}
	return placement;
}

Os::PlacementRect normalPosition(const MonitorPlacement& placement, double p) {
	const Os::PlacementRect& out = placement.out;
	const double w = out.right - out.left;
	const double h = out.bottom - out.top;
	Os::PlacementRect normal;
	if (placement.leftAnchor) {
		normal.left = out.left;
		normal.right = static_cast<int32_t>(out.left + w * p);
	} else {
		normal.right = out.right;
		normal.left = static_cast<int32_t>(out.right - w * p);
	}
	if (placement.topAnchor) {
		normal.top = out.top;
		normal.bottom = static_cast<int32_t>(out.top + h * p);
	} else {
		normal.bottom = out.bottom;
		normal.top = static_cast<int32_t>(out.bottom - h * p);
	}
	return normal;
}

}  // namespace Muralon
}  // namespace Zelmora
