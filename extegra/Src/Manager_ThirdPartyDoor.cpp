/*
 * Lists the doors of an external service and passes door commands on to their adapters, both on
 * request from the message queue. The handlers registered by start parse the body and look the
 * service up through the service manager. Each command that finds its door travels on as a
 * ControlDoorRequest bound into the door's completion. The number of commands in the request
 * decides whether the handler or that completion sends the answer.
 */
#include "Manager_ThirdPartyDoor.h"

#include "Base/Log.h"
#include "Manager_ThirdPartyService.h"
#include "ThirdPartyObj_Service.h"
#include "ZLMQ/Connection.h"

namespace Zelmora {
namespace Extegra {

using MQ::Message;
using Protocol::ZLProtoString;
using Protocol::ZLProtoThirdDoorControlInfo;
using Protocol::ZLProtoThirdDoorControlInfos;
using Protocol::ZLProtoThirdPartyDoorInfo;
using Protocol::ZLProtoThirdPartyDoorInfos;
using Public::Plinth::ErrorInfo;
using Public::Plinth::LOG_Level_ERROR;
using Public::Plinth::logPrint;

namespace {

const char queryTopic[] = "topic_thirdparty_door_querydoorbyservice";
const char controlTopic[] = "topic_thirdparty_door_controldoor";

// Gives the sender an error answer without a body, so that a malformed request does not go
// unanswered.
std::shared_ptr<Message> unparsed(const std::shared_ptr<Message>& request) {
	logPrint(LOG_Level_ERROR, __FILE__, "Manager_ThirdPartyDoor", __LINE__, "request on %s: the body did not parse",
			 request->topic());
	return request->buildResponse(ErrorInfo(Manager_ThirdPartyDoor::errorUnparsedBody), nullptr);
}

}  // namespace

// With several commands the handler has already answered, and a second answer must not follow. The
// connection is checked because it may be gone by the time the command has run.
void Manager_ThirdPartyDoor::ControlDoorRequest::onControlFinished(const ErrorInfo& result) {
	if (commandCount != 1) return;
	std::shared_ptr<Message> answer = request->buildResponse(result, nullptr);
	std::shared_ptr<MQ::Connection> connection = request->connection();
	if (answer && connection) connection->pushMessageResponse(answer);
}

Manager_ThirdPartyDoor::~Manager_ThirdPartyDoor() { stop(); }

// An ErrorInfo that tests true is a failure. If the second subscription fails, the first stays in
// place until stop or the destructor removes it.
ErrorInfo Manager_ThirdPartyDoor::start(const std::shared_ptr<void>& unused, const std::shared_ptr<MQ::ZLMQConnectionClient>& client,
										const std::shared_ptr<Manager_ThirdPartyService>& serviceManager) {
	(void)unused;
	if (!client || !serviceManager) return ErrorInfo(Public::Plinth::Error_Code_Fail, "no client or service manager");
	client_ = client;
	serviceManager_ = serviceManager;
	ErrorInfo result = client_->subscribe(queryTopic, this, &Manager_ThirdPartyDoor::onMQQueryDoorByService);
	if (result) return result;
	return client_->subscribe(controlTopic, this, &Manager_ThirdPartyDoor::onMQControlDoor);
}

ErrorInfo Manager_ThirdPartyDoor::stop() {
	if (client_) client_->unsubcribe(this);
	return ErrorInfo();
}

// An unknown service, or one without an adapter, gives a successful answer with an empty list.
std::shared_ptr<Message> Manager_ThirdPartyDoor::onMQQueryDoorByService(const std::shared_ptr<Message>& request) {
	ZLProtoString id;
	if (!request->parseBody(&id, false)) return unparsed(request);
	ZLProtoThirdPartyDoorInfos body;
	if (std::shared_ptr<ThirdPartyObj_Service> service = serviceManager_->findService(id.value)) {
		std::string serviceId = service->getInfo().id;
		for (const auto& entry : service->getDoors()) {
			ZLProtoThirdPartyDoorInfo door;
			door.name = entry.second->getName();
			door.doorId = entry.second->getId();
			door.status = entry.second->getStatus();
			door.open = entry.second->isOpen();
			door.serviceId = serviceId;
			body.infos.push_back(door);
		}
	}
	return request->buildResponse(ErrorInfo(), &body);
}

std::shared_ptr<Message> Manager_ThirdPartyDoor::onMQControlDoor(const std::shared_ptr<Message>& request) {
	ZLProtoThirdDoorControlInfos body;
	if (!request->parseBody(&body, false)) return unparsed(request);
	// Starts as a failure and is cleared by any command that gets queued. An empty list, or one
	// where no door is found, therefore answers -1, while one queued command out of three is
	// enough for success.
	ErrorInfo result(errorNothingQueued);
	for (const ZLProtoThirdDoorControlInfo& command : body.infos) {
		std::shared_ptr<ThirdPartyObj_Service> service = serviceManager_->findService(command.serviceId);
		std::shared_ptr<ThirdPartyObj_Door> door = service ? service->findDoor(command.doorId) : nullptr;
		if (!door) {
			logPrint(LOG_Level_ERROR, __FILE__, "Manager_ThirdPartyDoor::onMQControlDoor", __LINE__,
					 "no door %s in service %s", command.doorId, command.serviceId);
			continue;
		}
		std::shared_ptr<ControlDoorRequest> queued = std::make_shared<ControlDoorRequest>();
		queued->command = command;
		queued->door = door;
		queued->request = request;
		// Counts all commands sent, not just those queued, to agree with the size check below:
		// with two commands and one unknown door, the handler answers and the completion stays
		// silent.
		queued->commandCount = body.infos.size();
		if (!door->control(command, ThirdPartyObj_Door::Completion(&ControlDoorRequest::onControlFinished, queued)))
			result = ErrorInfo();
	}
	if (result) return request->buildResponse(result, nullptr);
	// The empty pointer leaves the answer to onControlFinished, which has the door's real result.
	if (body.infos.size() == 1) return std::shared_ptr<Message>();
	return request->buildResponse(ErrorInfo(), nullptr);
}

}  // namespace Extegra
}  // namespace Zelmora
