// Server-system interface: recorded-video playback. This SDK offers no operations here; the
// destructor is pure only to keep the interface abstract.
#pragma once

namespace Zelmora {
namespace Kvo {

class ISystemRecordPlayer {
public:
	virtual ~ISystemRecordPlayer() = 0;
};

inline ISystemRecordPlayer::~ISystemRecordPlayer() {}

}  // namespace Kvo
}  // namespace Zelmora
