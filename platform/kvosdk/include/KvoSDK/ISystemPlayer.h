// Server-system interface: playback, composed of the interfaces below.
#pragma once

#include "KvoSDK/ISystemRecordPlayer.h"

namespace Zelmora {
namespace Kvo {

class ISystemPlayer : public ISystemRecordPlayer {
public:
	virtual ~ISystemPlayer() = 0;
};

inline ISystemPlayer::~ISystemPlayer() {}

}  // namespace Kvo
}  // namespace Zelmora
