// A plain NATS C client, none of our message-queue code: what an independent client
// of the broker does. Requests go out with replies on its own inbox
// ("<inbox>.<number>"), without a sender header; replies are kept by number.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ZlTest {

class RawNatsClient {
public:
	struct Reply {
		std::string body;
		std::string code;  // the "Zl-Code" header, empty when absent
	};

	RawNatsClient();
	~RawNatsClient();
	RawNatsClient(const RawNatsClient&) = delete;
	RawNatsClient& operator=(const RawNatsClient&) = delete;

	// Connects with SendAsap and subscribes the inbox; false on failure.
	bool connect(const std::string& url);
	// Publishes a request whose reply comes back under number; does not wait.
	bool publishRequest(const std::string& subject, const std::string& body, int number);
	// Publishes a request and waits for its reply; false at the deadline.
	bool request(const std::string& subject, const std::string& body, Reply& reply, int timeoutMs);
	// Waits until the replies of every number in [first, first + count) are in.
	bool waitReplies(int first, int count, int timeoutMs);
	// The reply of number; false when none came.
	bool reply(int number, Reply& reply) const;
	// Serves subject on this connection by sending every request's body back.
	bool serveEcho(const std::string& subject);

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> d_;
};

}  // namespace ZlTest
