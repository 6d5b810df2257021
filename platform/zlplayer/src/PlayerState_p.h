// State shared by a player and its fish-eye control; the control holds it weakly
// so that it fails cleanly once the player is gone.
#pragma once

#include <memory>

#include "Base/Function.h"
#include "ZLPlayer/IFishEyeControl.h"
#include "ZLPlayer/ZLPlayer.h"

namespace Zelmora {
namespace Player {

class PlayerState {
public:
	unsigned widthPx = 0;
	unsigned heightPx = 0;
	DigitalZoomState zoom;
	FishEyeState fishEyeState;
	std::shared_ptr<IFishEyeControl> fishEye;
	Public::Plinth::Function<void (*)()> callback;

	void changed() {
		Public::Plinth::Function<void (*)()> call = callback;
		call();
	}
};

std::shared_ptr<IFishEyeControl> makeFishEyeControl(const std::shared_ptr<PlayerState>& player);

}  // namespace Player
}  // namespace Zelmora
