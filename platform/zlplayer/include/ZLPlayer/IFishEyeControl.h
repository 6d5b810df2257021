// Fish-eye dewarping control of one player. Every operation changes the player's
// FishEyeState and returns an ErrorInfo: code 0, or a negative code when the call
// makes no sense (any control before create, a null point, a non-finite value).
// GUI thread only; obtained from ZLPlayer::getFishEyeControl, shared with the player.
#pragma once

#include <cstdint>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Player {

// A point in pane pixels handed by address to the mouse operations.
struct FishEyePoint {
	int32_t x = 0;
	int32_t y = 0;
	int32_t reserved = 0;
};

// What the pane applies to its picture while a fish-eye view exists.
struct FishEyeState {
	bool created = false;
	// Lens circle: centre and radius as fractions of the picture; radiusAspect is
	// the vertical radius over the horizontal one.
	float centreX = 0.5f;
	float centreY = 0.5f;
	float radius = 0.5f;
	float radiusAspect = 1.0f;
	int32_t mountMode = 0;    // FishEyeMount
	int32_t displayMode = 0;  // FishEyeDisplay
	// View direction in degrees and magnification.
	float pan = 0.0f;
	float tilt = 0.0f;
	float zoom = 1.0f;
	float roll = 0.0f;
	float ptzSpeed = 1.0f;
	int32_t generalControl[4] = {0, 0, 0, 0};  // last value of each general control
	bool dragging = false;
	FishEyePoint lastPoint;
	int32_t wheelTotal = 0;
};

enum FishEyeMount { FishEyeMount_Ceiling = 0, FishEyeMount_Wall = 1, FishEyeMount_Desk = 2 };
enum FishEyeDisplay { FishEyeDisplay_Lens = 0, FishEyeDisplay_Dewarped = 1, FishEyeDisplay_Panorama = 2 };

class IFishEyeControl {
public:
	virtual ~IFishEyeControl() {}

	// Opens the fish-eye view with the lens centre (fractions) and radius (fraction;
	// 0 or less fits the picture). Opening again starts afresh.
	virtual Public::Plinth::ErrorInfo create(float centreX, float centreY, float radius) = 0;
	// Ends the fish-eye view; succeeds also when none is open.
	virtual Public::Plinth::ErrorInfo close() = 0;
	virtual Public::Plinth::ErrorInfo setMountMode(int32_t mode) = 0;
	virtual Public::Plinth::ErrorInfo setDisplayMode(int32_t mode) = 0;
	// Steps of pan (degrees), tilt (degrees), zoom (10 % per step) and roll
	// (degrees), each scaled by the command speed.
	virtual Public::Plinth::ErrorInfo generalControl1(int32_t value) = 0;
	virtual Public::Plinth::ErrorInfo generalControl2(int32_t value) = 0;
	virtual Public::Plinth::ErrorInfo generalControl3(int32_t value) = 0;
	virtual Public::Plinth::ErrorInfo generalControl4(int32_t value) = 0;
	// Speed factor of the general controls; must be positive.
	virtual Public::Plinth::ErrorInfo setPtzCmdSpeed(float speed) = 0;
	// Pan and tilt in degrees, zoom a positive magnification.
	virtual Public::Plinth::ErrorInfo setPtzPreset(float pan, float tilt, float zoom) = 0;
	virtual Public::Plinth::ErrorInfo setRAspect(float aspect) = 0;
	// Press, drag and release: a drag pans and tilts by half a degree per pixel.
	virtual Public::Plinth::ErrorInfo mouseControl1(const FishEyePoint* point) = 0;
	virtual Public::Plinth::ErrorInfo mouseControl2(const FishEyePoint* point) = 0;
	virtual Public::Plinth::ErrorInfo mouseControl3(const FishEyePoint* point) = 0;
	// A wheel step of 120 zooms by 10 % at point.
	virtual Public::Plinth::ErrorInfo mouseWheel(int32_t delta, const FishEyePoint* point) = 0;
};

}  // namespace Player
}  // namespace Zelmora
