/*
 * Sends one request over a message-queue connection and reports its answer, either through a
 * callback or by blocking the caller until that callback has run. An ErrorInfo tests true when it
 * holds a failure, so a branch on a result is the failure path. Parsing sits apart in parseAnswer,
 * so that asynchronous callers can run it inside their own callback.
 */
#include "SdkRequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "KvoSDK/KvoSdkTopics.h"
#include "ZLMQ/Connection.h"
#include "ZLMQ/ZLMQDefine.h"

using Public::Plinth::ErrorInfo;

namespace Zelmora {
namespace Kvo {

namespace {

// The library's own time-out normally answers first; this only bounds a lost answer.
const uint32_t graceMs = 1000;

}  // namespace

void sendRequest(const std::shared_ptr<MQ::ZLMQConnectionClient>& client, const std::string& topic,
				 const Protocol::ZLPacket* body, uint32_t timeoutMs, const RequestDone& done) {
	std::shared_ptr<MQ::Connection> connection = client ? client->connection() : nullptr;
	if (!connection) {
		done(ErrorInfo(MQ::MQError_NotConnected, "not connected to the server"), nullptr);
		return;
	}
	// Shared with the library's callback, which can outlive this call. The path that first turns
	// it to true reports; a later one stays silent.
	auto fired = std::make_shared<std::atomic<bool>>(false);
	RequestDone once = done;
	MQ::Connection::ResponseCallback onResponse([fired, once](const std::shared_ptr<MQ::Message>& response) {
		if (fired->exchange(true)) return;
		ErrorInfo result = response ? response->errorInfo() : ErrorInfo(MQ::MQError_Timeout, "no answer");
		once(result, result ? nullptr : response);
	});
	// A time-out of 0 goes out as 1 ms.
	int64_t number = connection->pushMessageRequest(topic, body, nullptr, MQ::ZLProtoMessageLevel_Normal, onResponse,
													 static_cast<int>(timeoutMs == 0 ? 1 : timeoutMs));
	// Number 0 counts as not sent, unless the callback has already reported during the push.
	if (number == 0 && !fired->exchange(true)) done(ErrorInfo(MQ::MQError_PublishFailed, "request not sent"), nullptr);
}

ErrorInfo parseAnswer(const std::shared_ptr<MQ::Message>& response, Protocol::ZLPacket* out) {
	if (out == nullptr) return ErrorInfo();
	if (!response || !response->parseBody(out, false))
		return ErrorInfo(Topics::badRequest, "the server's answer does not parse");
	return ErrorInfo();
}

ErrorInfo requestAndWait(const std::shared_ptr<MQ::ZLMQConnectionClient>& client, const std::string& topic,
						 const Protocol::ZLPacket* body, uint32_t timeoutMs, Protocol::ZLPacket* out) {
	struct Wait {
		std::mutex mutex;
		std::condition_variable cv;
		bool done = false;
		ErrorInfo result;
		std::shared_ptr<MQ::Message> response;
	};
	// The callback co-owns this, so an answer that comes after the wait has given up still writes
	// to live memory.
	auto wait = std::make_shared<Wait>();
	sendRequest(client, topic, body, timeoutMs, [wait](const ErrorInfo& result, const std::shared_ptr<MQ::Message>& response) {
		std::lock_guard<std::mutex> lock(wait->mutex);
		wait->done = true;
		wait->result = result;
		wait->response = response;
		wait->cv.notify_all();
	});
	std::unique_lock<std::mutex> lock(wait->mutex);
	// done may already be true here, since sendRequest reports on this thread when not connected.
	// With 5000 ms the wait gives up after 6000 ms.
	if (!wait->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs + graceMs), [&] { return wait->done; }))
		return ErrorInfo(MQ::MQError_Timeout, "no answer from the server");
	if (wait->result) return wait->result;
	return parseAnswer(wait->response, out);
}

}  // namespace Kvo
}  // namespace Zelmora
