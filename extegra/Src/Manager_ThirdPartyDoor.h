// Serves the two door topics: the doors of one service, and door commands. A request
// with one command is answered after it ran (from the plug-in job pool), one with
// several as soon as they are queued. Handlers run on the message queue's threads.
#pragma once

#include <memory>
#include <cstddef>

#include "Plinth/ErrorInfo.h"
#include "Protocol/ThirdPartyStructures.h"
#include "ThirdPartyObj_Door.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/ZLMQConnectionClient.h"

namespace Zelmora {
namespace Extegra {

class Manager_ThirdPartyService;

class Manager_ThirdPartyDoor {
public:
	static constexpr int errorUnparsedBody = -301;
	static constexpr int errorNothingQueued = -1;

	// One queued command; its completion holds it, and so the door adapter, until it ran.
	struct ControlDoorRequest {
		Protocol::ZLProtoThirdDoorControlInfo command;
		std::shared_ptr<ThirdPartyObj_Door> door;
		std::shared_ptr<MQ::Message> request;
		// How many commands the request carried: only a single one is answered here.
		size_t commandCount = 0;

		// On the job pool: answers a single-command request with the result.
		void onControlFinished(const Public::Plinth::ErrorInfo& result);
	};

	Manager_ThirdPartyDoor() {}
	virtual ~Manager_ThirdPartyDoor();
	Manager_ThirdPartyDoor(const Manager_ThirdPartyDoor&) = delete;
	Manager_ThirdPartyDoor& operator=(const Manager_ThirdPartyDoor&) = delete;

	// Subscribes the door topics. unused is not looked at.
	virtual Public::Plinth::ErrorInfo start(const std::shared_ptr<void>& unused,
											const std::shared_ptr<MQ::ZLMQConnectionClient>& client,
											const std::shared_ptr<Manager_ThirdPartyService>& serviceManager);
	virtual Public::Plinth::ErrorInfo stop();

	std::shared_ptr<MQ::Message> onMQQueryDoorByService(const std::shared_ptr<MQ::Message>& request);
	std::shared_ptr<MQ::Message> onMQControlDoor(const std::shared_ptr<MQ::Message>& request);

private:
	std::shared_ptr<Manager_ThirdPartyService> serviceManager_;
	std::shared_ptr<MQ::ZLMQConnectionClient> client_;
};

}  // namespace Extegra
}  // namespace Zelmora
