/*
 * Implements the fish-eye control as a set of edits to the FishEyeState kept in the shared player
 * state. The control stores only a weak reference and its calls fail once the player is gone.
 * Apart from create and close, operations check their arguments and then go through change(),
 * which requires an open view, applies the edit and notifies the player's callback. Angles and
 * zoom are normalised at each write, so the stored view stays within its limits and later steps
 * start from there.
 */
#include <algorithm>
#include <cmath>

#include "PlayerState_p.h"

namespace Zelmora {
namespace Player {

using Public::Plinth::ErrorInfo;

namespace {

const float ZoomMin = 0.25f;
const float ZoomMax = 16.0f;
const float TiltLimit = 90.0f;
const float DegreesPerDragPx = 0.5f;

// fmod keeps the sign of its argument, so negative results need a full turn added: -30 becomes
// 330, and 725 becomes 5.
float wrapDegrees(float degrees) {
	float wrapped = std::fmod(degrees, 360.0f);
	return wrapped < 0.0f ? wrapped + 360.0f : wrapped;
}

float clampTilt(float tilt) { return std::min(std::max(tilt, -TiltLimit), TiltLimit); }
float clampZoom(float zoom) { return std::min(std::max(zoom, ZoomMin), ZoomMax); }
bool finite(float value) { return std::isfinite(value); }

class FishEyeControl : public IFishEyeControl {
public:
	explicit FishEyeControl(const std::weak_ptr<PlayerState>& player) : player(player) {}

	ErrorInfo create(float centreX, float centreY, float radius) override {
		std::shared_ptr<PlayerState> state = player.lock();
		if (!state) return gone();
		if (!finite(centreX) || !finite(centreY) || !finite(radius)) return ErrorInfo(-1, "fish-eye lens values must be finite");
		// Starts from defaults, so mount, display mode, aspect and command speed set for an
		// earlier view are lost and have to be set again after create.
		FishEyeState fresh;
		fresh.created = true;
		fresh.centreX = std::min(std::max(centreX, 0.0f), 1.0f);
		fresh.centreY = std::min(std::max(centreY, 0.0f), 1.0f);
		// A radius of 0.5 spans the full picture width when the centre is in the middle.
		fresh.radius = radius > 0.0f ? std::min(radius, 1.0f) : 0.5f;
		state->fishEyeState = fresh;
		state->changed();
		return ErrorInfo();
	}

	ErrorInfo close() override {
		std::shared_ptr<PlayerState> state = player.lock();
		if (!state) return gone();
		// Does not use change(), which would refuse a view that is not open. The callback runs
		// only if there was a view to end.
		bool wasOpen = state->fishEyeState.created;
		state->fishEyeState = FishEyeState();
		if (wasOpen) state->changed();
		return ErrorInfo();
	}

	ErrorInfo setMountMode(int32_t mode) override {
		// Relies on the mount values being consecutive. The argument is checked before the view,
		// so a bad mode is reported even when no view is open.
		if (mode < FishEyeMount_Ceiling || mode > FishEyeMount_Desk) return ErrorInfo(-1, "unknown fish-eye mount mode");
		return change([mode](FishEyeState& s) { s.mountMode = mode; });
	}

	ErrorInfo setDisplayMode(int32_t mode) override {
		if (mode < FishEyeDisplay_Lens || mode > FishEyeDisplay_Panorama) return ErrorInfo(-1, "unknown fish-eye display mode");
		return change([mode](FishEyeState& s) { s.displayMode = mode; });
	}

	ErrorInfo generalControl1(int32_t value) override {
		return change([value](FishEyeState& s) {
			s.generalControl[0] = value;
			// With pan 350, value 20 and speed 1 the sum 370 wraps to 10.
			s.pan = wrapDegrees(s.pan + value * s.ptzSpeed);
		});
	}

	ErrorInfo generalControl2(int32_t value) override {
		return change([value](FishEyeState& s) {
			s.generalControl[1] = value;
			// The limited value is stored, so after overshooting the limit a step back takes
			// effect at once.
			s.tilt = clampTilt(s.tilt + value * s.ptzSpeed);
		});
	}

	ErrorInfo generalControl3(int32_t value) override {
		return change([value](FishEyeState& s) {
			s.generalControl[2] = value;
			// Steps multiply: value 2 at speed 1 gives a factor of 1.21, and -2 undoes it unless a
			// zoom limit was hit in between.
			s.zoom = clampZoom(s.zoom * std::pow(1.1f, value * s.ptzSpeed));
		});
	}

	ErrorInfo generalControl4(int32_t value) override {
		return change([value](FishEyeState& s) {
			s.generalControl[3] = value;
			s.roll = wrapDegrees(s.roll + value * s.ptzSpeed);
		});
	}

	ErrorInfo setPtzCmdSpeed(float speed) override {
		if (!finite(speed) || speed <= 0.0f) return ErrorInfo(-1, "fish-eye command speed must be positive");
		return change([speed](FishEyeState& s) { s.ptzSpeed = speed; });
	}

	ErrorInfo setPtzPreset(float pan, float tilt, float zoom) override {
		// A NaN let through here would stay in the state, since every later relative step adds to
		// or multiplies the stored value.
		if (!finite(pan) || !finite(tilt) || !finite(zoom) || zoom <= 0.0f) return ErrorInfo(-1, "fish-eye preset must be finite with a positive zoom");
		return change([=](FishEyeState& s) {
			s.pan = wrapDegrees(pan);
			s.tilt = clampTilt(tilt);
			s.zoom = clampZoom(zoom);
		});
	}

	ErrorInfo setRAspect(float aspect) override {
		if (!finite(aspect) || aspect <= 0.0f) return ErrorInfo(-1, "fish-eye radius aspect must be positive");
		return change([aspect](FishEyeState& s) { s.radiusAspect = aspect; });
	}

	ErrorInfo mouseControl1(const FishEyePoint* point) override {
		if (point == nullptr) return noPoint();
		FishEyePoint p = *point;
		return change([p](FishEyeState& s) {
			s.dragging = true;
			s.lastPoint = p;
		});
	}

	ErrorInfo mouseControl2(const FishEyePoint* point) override {
		if (point == nullptr) return noPoint();
		FishEyePoint p = *point;
		return change([p](FishEyeState& s) {
			// A move without a press only updates lastPoint, though it still notifies.
			if (s.dragging) {
				// Converting to float before subtracting avoids integer overflow for far-apart
				// points. Moving from x 100 to 140 pans by 20 degrees.
				s.pan = wrapDegrees(s.pan + (static_cast<float>(p.x) - s.lastPoint.x) * DegreesPerDragPx);
				s.tilt = clampTilt(s.tilt + (static_cast<float>(p.y) - s.lastPoint.y) * DegreesPerDragPx);
			}
			s.lastPoint = p;
		});
	}

	ErrorInfo mouseControl3(const FishEyePoint* point) override {
		if (point == nullptr) return noPoint();
		FishEyePoint p = *point;
		return change([p](FishEyeState& s) {
			// Release does not pan or tilt; movement since the last drag call is not applied.
			s.dragging = false;
			s.lastPoint = p;
		});
	}

	ErrorInfo mouseWheel(int32_t delta, const FishEyePoint* point) override {
		if (point == nullptr) return noPoint();
		FishEyePoint p = *point;
		return change([delta, p](FishEyeState& s) {
			s.wheelTotal += delta;
			// A delta of 240 multiplies the zoom by 1.21, and smaller deltas give partial steps.
			s.zoom = clampZoom(s.zoom * std::pow(1.1f, delta / 120.0f));
			// During a drag this also becomes the point from which the next movement is measured.
			s.lastPoint = p;
		});
	}

private:
	// Weak because the player state owns this control; a strong pointer back would form a cycle
	// and neither would be freed.
	std::weak_ptr<PlayerState> player;

	static ErrorInfo gone() { return ErrorInfo(-1, "the player of this fish-eye control is gone"); }
	static ErrorInfo noPoint() { return ErrorInfo(-1, "fish-eye mouse operation without a point"); }

	// Applies a change to an open fish-eye view.
	template <typename Change>
	ErrorInfo change(Change apply) {
		// The locked pointer keeps the state alive until the return, even if the callback destroys
		// the player.
		std::shared_ptr<PlayerState> state = player.lock();
		if (!state) return gone();
		if (!state->fishEyeState.created) return ErrorInfo(-1, "fish-eye view is not created");
		// The edit is complete before the callback runs, so a callback that reads the state sees
		// the new values.
		apply(state->fishEyeState);
		state->changed();
		return ErrorInfo();
	}
};

}  // namespace

std::shared_ptr<IFishEyeControl> makeFishEyeControl(const std::shared_ptr<PlayerState>& player) {
	return std::make_shared<FishEyeControl>(player);
}

}  // namespace Player
}  // namespace Zelmora
