// The order in which one sender's requests reach a handler, through a real nats-server:
// senders that are connection clients of ours (known by their identity) and plain NATS
// clients (known by their reply inbox) send bursts of numbered requests without
// waiting for the answers.
#include "BrokerTest.h"
#include "ZlTestSupport/RawNatsClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace ZlTest {
namespace {

using Public::Plinth::ErrorInfo;
using Public::Plinth::SharedBuffer;
using namespace Zelmora::MQ;

// Sends bursts of numbered requests from several senders at once and checks in which order and how
// far in parallel the handler sees them. Each request body names its sender and number; the
// handler records them in Arrivals, and after the burst the recorded order is compared with 0, 1,
// 2 and so on. Extra CPU load and random handler times give a wrong order the chance to show. A
// second test checks that different topics of one sender do not wait for each other.
typedef ZLDispatcher::RequestHandler Handler;
const ZLDispatcher::NotifyHandler noNotify;

// What the handler saw: per sender, the numbers in arrival order and how many of its
// requests ran at once at most.
class Arrivals {
public:
	// Recording and counting happen under one lock, so the order of the list is the order in which
	// handlers started. Each call needs a matching leave, or the sender seems to be running
	// forever.
	void enter(const std::string& sender, int number) {
		std::lock_guard<std::mutex> lock(mutex_);
		order_[sender].push_back(number);
		int now = ++running_[sender];
		// Keeps the peak: if a second request enters before the first has left, running is 2 and
		// the peak stays 2 after both are gone.
		mostAtOnce_[sender] = std::max(mostAtOnce_[sender], now);
	}
	void leave(const std::string& sender) {
		std::lock_guard<std::mutex> lock(mutex_);
		--running_[sender];
	}
	std::vector<int> order(const std::string& sender) const {
		std::lock_guard<std::mutex> lock(mutex_);
		auto it = order_.find(sender);
		// Returns a copy, so the caller can compare it without the lock. A sender that was never
		// seen gives an empty list and is not added to the map.
		return it == order_.end() ? std::vector<int>() : it->second;
	}
	int mostAtOnce(const std::string& sender) const {
		std::lock_guard<std::mutex> lock(mutex_);
		auto it = mostAtOnce_.find(sender);
		return it == mostAtOnce_.end() ? 0 : it->second;
	}
	// Counts requests that have entered the handler, not those that have left it.
	size_t total() const {
		std::lock_guard<std::mutex> lock(mutex_);
		size_t count = 0;
		for (const auto& entry : order_) count += entry.second.size();
		return count;
	}

private:
	// Mutable because the const readers have to lock it as well.
	mutable std::mutex mutex_;
	std::map<std::string, std::vector<int>> order_;
	std::map<std::string, int> running_;
	std::map<std::string, int> mostAtOnce_;
};

// Busy threads while it lives, so that the pool's threads are preempted at random
// points (a few: the machine is shared).
class CpuLoad {
public:
	CpuLoad() {
		for (unsigned i = 0; i < 4; ++i)
			threads_.emplace_back([this] {
				// volatile keeps the compiler from removing a loop whose result nobody uses.
				volatile unsigned long sink = 0;
				while (!done_) sink = sink + 1;
			});
	}
	~CpuLoad() {
		// The flag must be set before joining, since the threads run until they see it.
		done_ = true;
		for (std::thread& thread : threads_) thread.join();
	}

private:
	std::atomic<bool> done_{false};
	std::vector<std::thread> threads_;
};

using OrderTest = BrokerTest;

// Request text "<sender>/<number>".
bool splitRequest(const std::string& text, std::string& sender, int& number) {
	// Splits at the last slash, so a sender name may contain slashes itself: "host one/12" gives
	// "host one" and 12.
	size_t slash = text.rfind('/');
	if (slash == std::string::npos) return false;
	sender = text.substr(0, slash);
	number = std::atoi(text.c_str() + slash + 1);
	return true;
}

// AtOnce returns the response from the handler; Later returns nothing, and the test answers the
// stored requests after the burst.
enum class Answer { AtOnce, Later };

class BurstOrderTest : public OrderTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(BurstOrderTest, EachSendersRequestsRunOneAfterAnotherInArrivalOrderWhileSendersRunSideBySide) {
	const Answer answer = GetParam();
	const int perSender = 300;
	const std::vector<std::string> ourSenders = {"host one", "host two"};
	const std::vector<std::string> rawSenders = {"raw one", "raw two"};
	const size_t senders = ourSenders.size() + rawSenders.size();

	// Eight threads for four senders: each sender's first request holds a thread until all four
	// have met, so fewer than four could never get there.
	std::unique_ptr<Endpoint> display = endpoint(KvoProtoZLMQRoleType_Display, "screen-order", 8);
	Arrivals arrivals;
	std::mutex firstMutex;
	std::set<std::string> firstIn;  // senders whose first request is in the handler
	std::atomic<bool> allFirstsMet{false};
	std::mutex heldMutex;
	std::vector<std::shared_ptr<Message>> held;
	int owner = 0;
	display->client->subscribe("topic_order", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		std::string sender;
		int number = -1;
		// An unreadable body is answered but not recorded, so the wait for the full number of
		// arrivals would fail.
		if (!splitRequest(textOf(request), sender, number)) return request->buildResponse(ErrorInfo(-1, "bad body"), nullptr);
		arrivals.enter(sender, number);
		if (number == 0) {
			// Every sender's first request meets the others' here: they run side by side.
			{
				std::lock_guard<std::mutex> lock(firstMutex);
				firstIn.insert(sender);
			}
			// The lock is taken anew for each check and released in between, so the other senders
			// can add themselves while this one waits.
			bool met = waitUntil([&] {
				std::lock_guard<std::mutex> lock(firstMutex);
				return firstIn.size() == senders;
			}, 10000);
			if (met) allFirstsMet = true;
		} else {
			// Work of random length, so that a later request could overtake an earlier one.
			thread_local std::minstd_rand random(std::hash<std::thread::id>()(std::this_thread::get_id()));
			std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
		}
		// Called before the request is answered or stored, so the next request of this sender
		// cannot be counted as overlapping with one that is already done.
		arrivals.leave(sender);
		if (answer == Answer::Later) {
			std::lock_guard<std::mutex> lock(heldMutex);
			held.push_back(request);
			return std::shared_ptr<Message>();
		}
		Zelmora::Protocol::ZLProtoString reply = textBody("done " + std::to_string(number));
		return request->buildResponse(ErrorInfo(), &reply);
	}), noNotify);

	std::vector<std::unique_ptr<Endpoint>> ours;
	for (const std::string& name : ourSenders) {
		ours.push_back(endpoint(KvoProtoZLMQRoleType_CentralServer, name));
		ASSERT_TRUE(waitServed(*ours.back(), display->address()));
	}
	std::vector<std::unique_ptr<RawNatsClient>> raws;
	for (size_t i = 0; i < rawSenders.size(); ++i) {
		raws.emplace_back(new RawNatsClient);
		ASSERT_TRUE(raws.back()->connect(broker->url()));
	}
	// Plain NATS clients know nothing of addresses, so they publish to the subject built for the
	// same display and topic.
	const std::string subject = Subject::make(display->address(), "topic_order");

	std::vector<ResponseLog> ourLogs(ourSenders.size());
	{
		CpuLoad load;
		std::vector<std::thread> sending;
		for (size_t s = 0; s < ourSenders.size(); ++s)
			sending.emplace_back([&, s] {
				std::shared_ptr<Connection> conn = ours[s]->connection();
				for (int n = 0; n < perSender; ++n) {
					Zelmora::Protocol::ZLProtoString body = textBody(ourSenders[s] + "/" + std::to_string(n));
					// All requests of one sender share a log, which therefore collects 300
					// responses. The loop does not wait for any of them, so the requests pile up
					// at the receiver.
					conn->pushMessageRequestTo(display->address(), "topic_order", &body, nullptr, ZLProtoMessageLevel_Normal,
											   ourLogs[s].callback(), 60000);
				}
			});
		for (size_t s = 0; s < rawSenders.size(); ++s)
			sending.emplace_back([&, s] {
				for (int n = 0; n < perSender; ++n) {
					Zelmora::Protocol::ZLProtoString body = textBody(rawSenders[s] + "/" + std::to_string(n));
					// n doubles as the number under which this request's reply is looked up later.
					raws[s]->publishRequest(subject, Zelmora::Protocol::ZLPacket::serializeAsString(&body), n);
				}
			});
		for (std::thread& thread : sending) thread.join();
		// Four senders with 300 requests each make 1200 arrivals. The CPU load lasts until they
		// are all in, because it ends with this block.
		ASSERT_TRUE(waitUntil([&] { return arrivals.total() == senders * perSender; }, 60000)) << arrivals.total();
	}
	EXPECT_TRUE(allFirstsMet.load()) << "the senders' first requests did not run side by side";

	if (answer == Answer::Later) {
		// Answered last to first, long after the handlers returned: nothing waited for them.
		std::lock_guard<std::mutex> lock(heldMutex);
		ASSERT_EQ(held.size(), senders * perSender);
		for (auto it = held.rbegin(); it != held.rend(); ++it) {
			std::string sender;
			int number = -1;
			splitRequest(textOf(*it), sender, number);
			// The number comes from the stored request itself, so each reply belongs to its
			// request although the sending order is reversed.
			Zelmora::Protocol::ZLProtoString reply = textBody("done " + std::to_string(number));
			ASSERT_FALSE((*it)->connection()->pushMessageResponse((*it)->buildResponse(ErrorInfo(), &reply)));
		}
	}

	std::vector<int> expected(perSender);
	for (int n = 0; n < perSender; ++n) expected[n] = n;
	// Comparing whole lists also finds lost and repeated requests, not just swapped ones.
	for (const std::string& sender : ourSenders) EXPECT_EQ(arrivals.order(sender), expected) << sender;
	for (const std::string& sender : rawSenders) EXPECT_EQ(arrivals.order(sender), expected) << sender;
	// Exactly 1: the sender's requests ran, and no two of them at the same time.
	for (const std::string& sender : ourSenders) EXPECT_EQ(arrivals.mostAtOnce(sender), 1) << sender;
	for (const std::string& sender : rawSenders) EXPECT_EQ(arrivals.mostAtOnce(sender), 1) << sender;

	for (ResponseLog& log : ourLogs) {
		ASSERT_TRUE(log.waitCount(perSender, 30000));
		for (int n = 0; n < perSender; ++n) EXPECT_FALSE(log.at(n)->errorInfo()) << n;
	}
	for (const std::unique_ptr<RawNatsClient>& raw : raws) {
		ASSERT_TRUE(raw->waitReplies(0, perSender, 30000));
		for (int n = 0; n < perSender; ++n) {
			RawNatsClient::Reply reply;
			Zelmora::Protocol::ZLProtoString text;
			ASSERT_TRUE(raw->reply(n, reply));
			ASSERT_TRUE(Zelmora::Protocol::ZLPacket::parseFromBytes(SharedBuffer(reply.body), &text, true)) << reply.body;
			// Replies are looked up by request number, so an answer sent to the wrong request
			// shows even when the answers went out last to first.
			EXPECT_EQ(text.value, "done " + std::to_string(n));
			EXPECT_EQ(reply.code, "0");
		}
	}
	display->client->unsubcribe(&owner);
}

INSTANTIATE_TEST_SUITE_P(Answers, BurstOrderTest, ::testing::Values(Answer::AtOnce, Answer::Later),
						 [](const ::testing::TestParamInfo<Answer>& info) {
							 // Gives readable test names in place of the bare index.
							 return std::string(info.param == Answer::AtOnce ? "AnsweredAtOnce" : "AnsweredLater");
						 });

TEST_F(OrderTest, OneSendersTopicsRunSideBySide) {
	std::unique_ptr<Endpoint> display = endpoint(KvoProtoZLMQRoleType_Display, "screen-topics");
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	std::atomic<bool> secondStarted{false};
	int owner = 0;
	// If one sender's topics shared a single queue, this handler would block the second request,
	// give up after 10 seconds and answer "alone".
	display->client->subscribe("topic_first", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		// Returns only once the other topic's request has reached its handler.
		bool met = waitUntil([&] { return secondStarted.load(); }, 10000);
		return request->buildResponse(ErrorInfo(met ? 0 : -1, met ? "" : "alone"), nullptr);
	}), noNotify);
	display->client->subscribe("topic_second", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		secondStarted = true;
		return request->buildResponse(ErrorInfo(), nullptr);
	}), noNotify);
	ASSERT_TRUE(waitServed(*server, display->address()));

	ResponseLog first, second;
	// The request's 20000 ms exceed the handler's wait of 10000 ms, so a failure arrives as the
	// "alone" error and not as a time-out.
	server->connection()->pushRawRequest(display->address(), "topic_first", SharedBuffer(), ZLProtoMessageLevel_Normal,
										 first.callback(), 20000);
	server->connection()->pushRawRequest(display->address(), "topic_second", SharedBuffer(), ZLProtoMessageLevel_Normal,
										 second.callback(), 20000);
	ASSERT_TRUE(first.waitCount(1, 20000));
	ASSERT_TRUE(second.waitCount(1, 20000));
	EXPECT_FALSE(first.at(0)->errorInfo()) << first.at(0)->errorInfo().errorMessage();
	EXPECT_FALSE(second.at(0)->errorInfo());
	display->client->unsubcribe(&owner);
}

}  // namespace
}  // namespace ZlTest
