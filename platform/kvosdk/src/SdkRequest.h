// Requests of the SDK to the central server over one connection client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Plinth/ErrorInfo.h"
#include "Protocol/ZLPacket.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/ZLMQConnectionClient.h"

namespace Zelmora {
namespace Kvo {

typedef std::function<void(const Public::Plinth::ErrorInfo&, const std::shared_ptr<MQ::Message>&)> RequestDone;

// Sends topic with body (may be null) to the server. done runs exactly once: on a
// library thread with the result and the response (null on failure), or on the
// calling thread when the request cannot leave (no connection client, not connected).
void sendRequest(const std::shared_ptr<MQ::ZLMQConnectionClient>& client, const std::string& topic,
				 const Protocol::ZLPacket* body, uint32_t timeoutMs, const RequestDone& done);

// As sendRequest, waiting at most timeoutMs (and a short grace for the library's own
// time-out) for the answer; on success the response's body is parsed into out, which
// is left unchanged on any failure. out may be null when only the result counts.
Public::Plinth::ErrorInfo requestAndWait(const std::shared_ptr<MQ::ZLMQConnectionClient>& client,
										 const std::string& topic, const Protocol::ZLPacket* body, uint32_t timeoutMs,
										 Protocol::ZLPacket* out);

// Parses a successful response's body into out; the -301 failure when it does not parse.
Public::Plinth::ErrorInfo parseAnswer(const std::shared_ptr<MQ::Message>& response, Protocol::ZLPacket* out);

}  // namespace Kvo
}  // namespace Zelmora
