/*
 * Keeps the digital zoom of a pane and gives access to its fish-eye control, both stored in one
 * PlayerState. Zoom calls turn pixel positions into fractions of the view, clamp the centre so
 * that the shown part stays inside the picture, and then call the change callback. Nothing is
 * drawn here; the pane reads the resulting state. Process-wide attributes live apart from the
 * players in a map with its own mutex.
 */
#include "ZLPlayer/ZLPlayer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "PlayerState_p.h"

namespace Zelmora {
namespace Player {

using Public::Plinth::ErrorInfo;
using Public::Plinth::Value;

namespace {

std::mutex attributeMutex;
// Created on first use. Callers must hold attributeMutex for as long as they use the map or an
// iterator into it.
std::map<int, Value>& attributes() {
	static std::map<int, Value> values;
	return values;
}

}  // namespace

ErrorInfo ZLPlayer::setAttribute(int attribute, const Value& value) {
	if (attribute != Attribute_OpenGLOutput) return ErrorInfo(-1, "unknown player attribute");
	if (value.type() != Value::Type_Bool) return ErrorInfo(-1, "player attribute takes a bool");
	std::lock_guard<std::mutex> lock(attributeMutex);
	attributes()[attribute] = value;
	return ErrorInfo();
}

Value ZLPlayer::getAttribute(int attribute) {
	std::lock_guard<std::mutex> lock(attributeMutex);
	auto found = attributes().find(attribute);
	// An attribute that was never set yields a default Value; a stored one is copied while the
	// lock is held.
	return found == attributes().end() ? Value() : found->second;
}

ZLPlayer::ZLPlayer(bool fishEyeCapable) : data(std::make_shared<PlayerState>()) {
	// Done in the body because the control needs the finished shared pointer to refer to the state
	// weakly.
	if (fishEyeCapable) data->fishEye = makeFishEyeControl(data);
}

// A fish-eye control still held elsewhere refuses its calls from now on.
ZLPlayer::~ZLPlayer() {}

// Affects only positions passed later; the stored centre is a fraction and stays as it is, and no
// callback is made.
void ZLPlayer::setViewSize(unsigned widthPx, unsigned heightPx) {
	data->widthPx = widthPx;
	data->heightPx = heightPx;
}

namespace {

bool usableFactor(float zoom) { return std::isfinite(zoom) && zoom > 0.0f; }

// A pixel position as a fraction of the view; the old value when unset or when
// the view has no size yet.
float fractionOf(unsigned positionPx, unsigned sizePx, float old) {
	// Pixel 480 of 1920 gives 0.25. A position beyond the view gives more than 1, which callers
	// correct with clampZoom.
	if (positionPx == ZLPlayer::UnsetPosition || sizePx == 0) return old;
	return static_cast<float>(static_cast<double>(positionPx) / sizePx);
}

// Needs a factor of at most 1, or the lower bound would exceed the upper. With factor 0.5 a centre
// of 0.1 moves to 0.25; with factor 1 only 0.5 is possible.
void clampZoom(DigitalZoomState& zoom) {
	float half = zoom.factor / 2.0f;
	zoom.centreX = std::min(std::max(zoom.centreX, half), 1.0f - half);
	zoom.centreY = std::min(std::max(zoom.centreY, half), 1.0f - half);
}

}  // namespace

ErrorInfo ZLPlayer::startDigital(float zoom, unsigned x, unsigned y) {
	if (!usableFactor(zoom)) return ErrorInfo(-1, "digital zoom factor must be positive");
	// Built from defaults, so an unset position means the middle of the picture even if zoom was
	// already active.
	DigitalZoomState state;
	state.active = true;
	state.factor = std::min(zoom, 1.0f);
	state.centreX = fractionOf(x, data->widthPx, 0.5f);
	state.centreY = fractionOf(y, data->heightPx, 0.5f);
	clampZoom(state);
	data->zoom = state;
	data->changed();
	return ErrorInfo();
}

ErrorInfo ZLPlayer::setDigitalPTZZoom(float zoom, unsigned x, unsigned y) {
	if (!data->zoom.active) return ErrorInfo(-1, "digital zoom is not started");
	if (!usableFactor(zoom)) return ErrorInfo(-1, "digital zoom factor must be positive");
	DigitalZoomState& state = data->zoom;
	state.factor = std::min(zoom, 1.0f);
	// The pixel counts as a fraction of the whole picture, not of the part now shown. An unset
	// position keeps the present centre, though a larger factor may still push it inwards.
	state.centreX = fractionOf(x, data->widthPx, state.centreX);
	state.centreY = fractionOf(y, data->heightPx, state.centreY);
	clampZoom(state);
	data->changed();
	return ErrorInfo();
}

ErrorInfo ZLPlayer::setDigitalPTZOrigin(unsigned x, unsigned y) {
	if (!data->zoom.active) return ErrorInfo(-1, "digital zoom is not started");
	DigitalZoomState& state = data->zoom;
	float half = state.factor / 2.0f;
	// With factor 0.5, pixel 960 of 1920 puts the corner at 0.5 and the centre at 0.75. For an
	// unset position the present corner is passed in, so adding half restores the same centre.
	state.centreX = fractionOf(x, data->widthPx, state.centreX - half) + half;
	state.centreY = fractionOf(y, data->heightPx, state.centreY - half) + half;
	clampZoom(state);
	data->changed();
	return ErrorInfo();
}

ErrorInfo ZLPlayer::stopDigital() {
	bool wasActive = data->zoom.active;
	data->zoom = DigitalZoomState();
	// Stopping twice notifies only once.
	if (wasActive) data->changed();
	return ErrorInfo();
}

DigitalZoomState ZLPlayer::digitalZoom() const { return data->zoom; }

std::shared_ptr<IFishEyeControl> ZLPlayer::getFishEyeControl() { return data->fishEye; }

FishEyeState ZLPlayer::fishEyeState() const { return data->fishEyeState; }

void ZLPlayer::setChangedCallback(const Public::Plinth::Function<void (*)()>& callback) { data->callback = callback; }

}  // namespace Player
}  // namespace Zelmora
