/*
 * A NATS test client that sends numbered requests and collects their replies by number. connect()
 * comes first: it subscribes to a wildcard under one fresh inbox, and each request names that
 * inbox plus its number as the reply subject. The library delivers replies on its own thread,
 * where they are stored under the mutex and the waiting callers are woken. serveEcho() adds
 * subscriptions that answer with the body they received.
 */
#include "ZlTestSupport/RawNatsClient.h"

#include <nats/nats.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace ZlTest {

struct RawNatsClient::PrivateData {
	natsConnection* nc = nullptr;
	natsSubscription* inbox = nullptr;
	std::vector<natsSubscription*> echoes;
	std::string prefix;
	int nextNumber = 1 << 30;  // numbers of request(), apart from the callers' own
	mutable std::mutex mutex;
	std::condition_variable arrived;
	std::map<int, Reply> replies;

	static void onReply(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
		PrivateData* d = static_cast<PrivateData*>(closure);
		std::string subject = natsMsg_GetSubject(msg);
		Reply reply;
		// Body and code are copied because the message that owns them is destroyed below.
		reply.body.assign(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
		const char* code = nullptr;
		if (natsMsgHeader_Get(msg, "Zl-Code", &code) == NATS_OK && code != nullptr) reply.code = code;
		// Skips the prefix and the dot: with prefix "_INBOX.abc", the subject "_INBOX.abc.17"
		// gives 17.
		int number = std::atoi(subject.c_str() + d->prefix.size() + 1);
		natsMsg_Destroy(msg);
		{
			std::lock_guard<std::mutex> lock(d->mutex);
			// A second reply to the same number replaces the first.
			d->replies[number] = reply;
		}
		d->arrived.notify_all();
	}

	static void onEcho(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
		natsConnection_Publish(nc, natsMsg_GetReply(msg), natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
		natsMsg_Destroy(msg);
	}
};

RawNatsClient::RawNatsClient() : d_(new PrivateData) {}

RawNatsClient::~RawNatsClient() {
	for (natsSubscription* sub : d_->echoes) natsSubscription_Destroy(sub);
	if (d_->inbox != nullptr) natsSubscription_Destroy(d_->inbox);
	if (d_->nc != nullptr) {
		natsConnection_Close(d_->nc);
		natsConnection_Destroy(d_->nc);
	}
}

bool RawNatsClient::connect(const std::string& url) {
	natsOptions* options = nullptr;
	if (natsOptions_Create(&options) != NATS_OK) return false;
	natsStatus s = natsOptions_SetURL(options, url.c_str());
	if (s == NATS_OK) s = natsOptions_SetSendAsap(options, true);
	if (s == NATS_OK) s = natsConnection_Connect(&d_->nc, options);
	natsOptions_Destroy(options);
	if (s != NATS_OK) return false;
	natsInbox* inbox = nullptr;
	if (natsInbox_Create(&inbox) != NATS_OK) return false;
	d_->prefix = inbox;
	natsInbox_Destroy(inbox);
	if (natsConnection_Subscribe(&d_->inbox, d_->nc, (d_->prefix + ".*").c_str(), PrivateData::onReply, d_.get()) != NATS_OK)
		return false;
	// The flush is a round trip to the server, so the inbox subscription is in place there before
	// the first request goes out.
	return natsConnection_Flush(d_->nc) == NATS_OK;
}

bool RawNatsClient::publishRequest(const std::string& subject, const std::string& body, int number) {
	if (d_->nc == nullptr) return false;
	std::string reply = d_->prefix + "." + std::to_string(number);
	return natsConnection_PublishRequest(d_->nc, subject.c_str(), reply.c_str(), body.data(), static_cast<int>(body.size())) ==
		   NATS_OK;
}

// The lock is not held while publishing. A reply that arrives before the wait begins is still
// found, because wait_for checks the map before it sleeps.
bool RawNatsClient::request(const std::string& subject, const std::string& body, Reply& reply, int timeoutMs) {
	int number = 0;
	{
		std::lock_guard<std::mutex> lock(d_->mutex);
		number = d_->nextNumber++;
	}
	if (!publishRequest(subject, body, number)) return false;
	std::unique_lock<std::mutex> lock(d_->mutex);
	if (!d_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d_->replies.count(number) != 0; }))
		return false;
	reply = d_->replies[number];
	d_->replies.erase(number);
	return true;
}

// Waits until every number from first to first + count - 1 has a reply: 10 and 3 mean 10, 11 and
// 12. The replies stay in the map for reply() to read; a count of 0 succeeds at once.
bool RawNatsClient::waitReplies(int first, int count, int timeoutMs) {
	std::unique_lock<std::mutex> lock(d_->mutex);
	return d_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
		for (int number = first; number < first + count; ++number)
			if (d_->replies.count(number) == 0) return false;
		return true;
	});
}

// Copies the reply and keeps it stored, unlike request(), which removes its own.
bool RawNatsClient::reply(int number, Reply& reply) const {
	std::lock_guard<std::mutex> lock(d_->mutex);
	auto it = d_->replies.find(number);
	if (it == d_->replies.end()) return false;
	reply = it->second;
	return true;
}

bool RawNatsClient::serveEcho(const std::string& subject) {
	if (d_->nc == nullptr) return false;
	natsSubscription* sub = nullptr;
	if (natsConnection_Subscribe(&sub, d_->nc, subject.c_str(), PrivateData::onEcho, nullptr) != NATS_OK) return false;
	d_->echoes.push_back(sub);
	return natsConnection_Flush(d_->nc) == NATS_OK;
}

}  // namespace ZlTest
