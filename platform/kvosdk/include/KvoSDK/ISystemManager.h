// Server-system interface: the message-queue side of an opened system.
#pragma once

#include <memory>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace MQ {
class ZLMQConnectionClient;
class ZLDispatcher;
}  // namespace MQ

namespace Kvo {

class ISystemManager {
public:
	virtual ~ISystemManager() {}
	// The connection client the system was opened over; -1 and empty once closed.
	virtual Public::Plinth::ErrorInfo getMQConnectionClient(std::shared_ptr<MQ::ZLMQConnectionClient>& client) = 0;
	// The system's topic dispatcher, on which the client subscribes the topics it
	// serves; -1 and empty once closed.
	virtual Public::Plinth::ErrorInfo getDispatcher(std::shared_ptr<MQ::ZLDispatcher>& dispatcher) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
