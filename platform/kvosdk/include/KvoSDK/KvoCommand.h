// Receiver of dispatched messages.
#pragma once

#include <memory>

#include "KvoSDK/KvoMessage.h"

namespace Zelmora {
namespace Kvo {

class KvoCommand {
public:
	virtual ~KvoCommand() {}
	virtual void handleMessage(const std::shared_ptr<KvoMessage>& message) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
