// Enumerations and result codes of the message-queue client. Role, connection type
// and level values travel unchanged; the codes below are the library's own failures.
#pragma once

namespace Zelmora {
namespace MQ {

// Who a message-queue identity is; requests to a client are addressed by role and name.
// Of type int, so that a role number without a name here (a sender may give any) is a
// value of the type too.
enum KvoProtoZLMQRoleType : int {
	KvoProtoZLMQRoleType_Unknown = 0,
	KvoProtoZLMQRoleType_ThirdParty = 1,  // external-system integration process
	KvoProtoZLMQRoleType_HostSDK = 2,     // the wall client's host
	KvoProtoZLMQRoleType_Display = 3,     // one display process per virtual screen
	KvoProtoZLMQRoleType_CentralServer = 100,  // serves the server topics (topic alone)
};

// Every caller uses type 2; other values are accepted and behave the same.
enum ConnectionType {
	ConnectionType_Message = 2,
};

// Carried with each request; the library does not act on it. Of type int, since the
// sender chooses the number.
enum ZLProtoMessageLevel : int {
	ZLProtoMessageLevel_Normal = 0,
};

// Failures the library reports itself, in ErrorInfo codes and failure responses.
enum MQErrorCode {
	MQError_NotConnected = -1001,    // no broker connection at the moment
	MQError_Timeout = -1002,         // no response within the request's time-out
	MQError_ConnectionLost = -1003,  // the connection dropped while the request waited
	MQError_NoResponder = -1004,     // nobody serves the topic at that addressee
	MQError_Stopped = -1005,         // the connection client was stopped
	MQError_InvalidArgument = -1006,
	MQError_PublishFailed = -1007,
	MQError_UnknownSystem = -1008,   // the system id is not in the systems file
	MQError_SystemsFile = -1009,     // the systems file is missing or malformed
	MQError_AlreadyStarted = -1010,
	MQError_ConnectFailed = -1011,
	MQError_HandlerFailed = -1012,   // the request handler threw
};

}  // namespace MQ
}  // namespace Zelmora
