// The video player of one pane. It keeps what the pane applies to its picture:
// digital zoom (DigitalZoomState) and, for camera sources, a fish-eye view.
// Operations return an ErrorInfo; nonsensical calls give a negative code.
// GUI thread only, except the static attributes, which any thread may set.
#pragma once

#include <cstdint>
#include <memory>

#include "Base/Function.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Value.h"
#include "ZLPlayer/IFishEyeControl.h"

namespace Zelmora {
namespace Player {

class PlayerState;

// The part of the picture that fills the pane: factor is the share of the
// picture's width and height shown (1 = whole picture), the centre is given in
// fractions of the picture.
struct DigitalZoomState {
	bool active = false;
	float factor = 1.0f;
	float centreX = 0.5f;
	float centreY = 0.5f;
};

class ZLPlayer {
public:
	enum Attribute {
		// Bool: render through OpenGL (the only output this player has).
		Attribute_OpenGLOutput = 0,
	};
	// A pixel position that is not given.
	static const unsigned UnsetPosition = 0xFFFFFFFFu;

	// Process-wide attributes; an unknown attribute or a value of the wrong type fails.
	static Public::Plinth::ErrorInfo setAttribute(int attribute, const Public::Plinth::Value& value);
	static Public::Plinth::Value getAttribute(int attribute);

	// fishEyeCapable: the source is a camera whose picture can be dewarped.
	explicit ZLPlayer(bool fishEyeCapable);
	~ZLPlayer();
	ZLPlayer(const ZLPlayer&) = delete;
	ZLPlayer& operator=(const ZLPlayer&) = delete;

	// Size of the pane in pixels, against which positions are taken.
	void setViewSize(unsigned widthPx, unsigned heightPx);

	// Starts digital zoom showing the share zoom (capped at 1) of the picture around
	// the pixel (x, y); UnsetPosition keeps the centre. zoom <= 0: error.
	Public::Plinth::ErrorInfo startDigital(float zoom, unsigned x, unsigned y);
	// Changes share and centre; error before startDigital or for zoom <= 0.
	Public::Plinth::ErrorInfo setDigitalPTZZoom(float zoom, unsigned x, unsigned y);
	// Moves the top-left corner of the shown part to pixel (x, y); error before startDigital.
	Public::Plinth::ErrorInfo setDigitalPTZOrigin(unsigned x, unsigned y);
	// Shows the whole picture again; succeeds also without digital zoom.
	Public::Plinth::ErrorInfo stopDigital();
	DigitalZoomState digitalZoom() const;

	// The fish-eye control of a camera source, empty otherwise.
	std::shared_ptr<IFishEyeControl> getFishEyeControl();
	FishEyeState fishEyeState() const;

	// Called after every change of digital zoom or fish-eye state.
	void setChangedCallback(const Public::Plinth::Function<void (*)()>& callback);

private:
	std::shared_ptr<PlayerState> data;
};

}  // namespace Player
}  // namespace Zelmora
