// Requests and responses through a real nats-server: addressing, late responses,
// time-outs, unsubscribing, stopping and load.
#include "BrokerTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace ZlTest {
namespace {

using Public::Plinth::ErrorInfo;
using Public::Plinth::SharedBuffer;
using namespace Zelmora::MQ;

// Drives message-queue clients against a running broker and checks what comes back on the response
// callbacks. In the usual shape of a test, one endpoint subscribes a handler under an owner
// pointer, the other waits with waitServed until it is reachable, then pushes requests whose
// callbacks fill a ResponseLog. Handlers and callbacks run on other threads, so what they share
// with the test body is atomic or behind a mutex. Handlers mostly capture locals of the test by
// reference, which is why many tests unsubscribe the owner before those locals go away. An
// ErrorInfo that converts to true means failure.
typedef ZLDispatcher::RequestHandler Handler;
const ZLDispatcher::NotifyHandler noNotify;

using MessageQueueTest = BrokerTest;

TEST_F(MessageQueueTest, RequestReachesTheServerTopicAndTheResponseComesBack) {
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	std::unique_ptr<Endpoint> client = endpoint(KvoProtoZLMQRoleType_HostSDK, "host one_muralon");
	std::thread::id testThread = std::this_thread::get_id();

	// The handler writes seen and handlerThread on another thread while the test body reads them
	// later, so both sides take this mutex.
	std::mutex seenMutex;
	std::shared_ptr<Message> seen;
	std::thread::id handlerThread;
	int owner = 0;
	// The address of owner is only a key: the same pointer given to unsubcribe at the end removes
	// this handler.
	server->client->subscribe("topic_muralon_notifyhost", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		{
			std::lock_guard<std::mutex> lock(seenMutex);
			seen = request;
			handlerThread = std::this_thread::get_id();
		}
		Zelmora::Protocol::ZLProtoString reply = textBody(textOf(request) + " seen");
		// An error code and a body travel in the same response. The quotes and the line break in
		// the message have to survive the trip unchanged.
		return request->buildResponse(ErrorInfo(-203, "already \"known\"\nsecond line"), &reply);
	}), noNotify);
	ASSERT_TRUE(waitServed(*client, Address::server()));

	ResponseLog log;
	Zelmora::Protocol::ZLProtoString body = textBody("host info");
	std::shared_ptr<Connection> conn = client->connection();
	ASSERT_TRUE(conn);
	// A positive return value means the request was taken. The 1234 is a time-out in milliseconds
	// that travels along and is read back from the received request below.
	EXPECT_GT(conn->pushMessageRequest("topic_muralon_notifyhost", &body, nullptr, ZLProtoMessageLevel_Normal, log.callback(), 1234), 0);
	ASSERT_TRUE(log.waitCount(1));

	std::shared_ptr<Message> response = log.at(0);
	EXPECT_TRUE(response->isResponse());
	EXPECT_EQ(response->topic(), "topic_muralon_notifyhost");
	EXPECT_EQ(response->errorInfo().errorCode(), -203);
	EXPECT_EQ(response->errorInfo().errorMessage(), "already \"known\"\nsecond line");
	EXPECT_EQ(textOf(response), "host info seen");
	// The callback must not run on the thread that sent the request, or a sender holding a lock
	// could meet its own callback.
	EXPECT_NE(log.threadAt(0), testThread);

	std::lock_guard<std::mutex> lock(seenMutex);
	ASSERT_TRUE(seen);
	EXPECT_FALSE(seen->isResponse());
	EXPECT_EQ(seen->timeout(), 1234);
	EXPECT_EQ(seen->level(), ZLProtoMessageLevel_Normal);
	EXPECT_EQ(seen->from(), Address(KvoProtoZLMQRoleType_HostSDK, "host one_muralon"));
	// The request carries the receiver's own connection, not the sender's; a handler that answers
	// later sends its response through it.
	EXPECT_EQ(seen->connection(), server->client->connection());
	EXPECT_NE(handlerThread, testThread);
	// The handler refers to seenMutex, seen and owner, which are destroyed before server because
	// they were declared after it. Unsubscribing here ends its use of them in time.
	server->client->unsubcribe(&owner);
}

TEST_F(MessageQueueTest, HandlerWithoutResponseIsAnsweredLaterFromAnotherThread) {
	std::unique_ptr<Endpoint> display = endpoint(KvoProtoZLMQRoleType_Display, "screen-late");
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");

	// A promise can be fulfilled once; a second delivery of the request would make set_value throw
	// inside the handler.
	std::promise<std::shared_ptr<Message>> received;
	int owner = 0;
	display->client->subscribe("topic_muralon_controlcmd", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		received.set_value(request);
		return std::shared_ptr<Message>();
	}), noNotify);
	ASSERT_TRUE(waitServed(*server, display->address()));

	ResponseLog log;
	Zelmora::Protocol::ZLProtoString body = textBody("zoom");
	server->connection()->pushMessageRequestTo(display->address(), "topic_muralon_controlcmd", &body, nullptr,
											   ZLProtoMessageLevel_Normal, log.callback(), 5000);
	std::future<std::shared_ptr<Message>> request = received.get_future();
	// Waiting with a limit before get() turns a lost request into a failed test instead of a hang.
	ASSERT_EQ(request.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	std::shared_ptr<Message> held = request.get();
	EXPECT_EQ(log.count(), 0u);  // an empty handler result sends nothing

	// The lambda copies the shared pointer, so the request stays alive on this thread
	// independently of the handler that received it.
	std::thread answering([held] {
		std::shared_ptr<Connection> conn = held->connection();
		ASSERT_TRUE(conn);
		Zelmora::Protocol::ZLProtoString reply = textBody("done later");
		// pushMessageResponse reports through an ErrorInfo, so false here means that the response
		// was sent.
		EXPECT_FALSE(conn->pushMessageResponse(held->buildResponse(ErrorInfo(), &reply)));
	});
	answering.join();
	ASSERT_TRUE(log.waitCount(1));
	EXPECT_FALSE(log.at(0)->errorInfo());
	EXPECT_EQ(textOf(log.at(0)), "done later");
	display->client->unsubcribe(&owner);
}

TEST_F(MessageQueueTest, ClientsServingTheSameTopicGetOnlyTheirOwnRequests) {
	// Names that are awkward as parts of a NATS subject: a dot separates subject tokens there and
	// a space is not allowed. Quotes and non-ASCII letters are covered as well.
	const std::vector<std::string> names = {"screen.1", "screen \"two\" 2.0", "écran ✓"};
	std::vector<std::unique_ptr<Endpoint>> displays;
	std::vector<std::unique_ptr<std::atomic<int>>> calls;
	for (size_t i = 0; i < names.size(); ++i) {
		displays.push_back(endpoint(KvoProtoZLMQRoleType_Display, names[i]));
		// Each counter has its own allocation, so its address stays the same while the vector
		// grows. That address is used twice: by the handler to count, and as the owner key.
		calls.emplace_back(new std::atomic<int>(0));
	}
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	for (size_t i = 0; i < names.size(); ++i) {
		std::string name = names[i];
		std::atomic<int>* count = calls[i].get();
		// name and count are captured by value because both are locals of one loop pass, while the
		// handler lives on until the last loop of the test.
		displays[i]->client->subscribe("topic_muralon_controlcmd", count, Handler([name, count](const std::shared_ptr<Message>& request) {
			++*count;
			Zelmora::Protocol::ZLProtoString reply = textBody(name + " got " + textOf(request));
			return request->buildResponse(ErrorInfo(), &reply);
		}), noNotify);
		ASSERT_TRUE(waitServed(*server, displays[i]->address()));
	}

	// This constructor builds every log separately. Copies of one ResponseLog would share a single
	// state and mix up the responses of the different displays.
	std::vector<ResponseLog> logs(names.size());
	for (size_t i = 0; i < names.size(); ++i) {
		Zelmora::Protocol::ZLProtoString body = textBody("cmd" + std::to_string(i));
		server->connection()->pushMessageRequestTo(Address(KvoProtoZLMQRoleType_Display, names[i]), "topic_muralon_controlcmd",
												   &body, nullptr, ZLProtoMessageLevel_Normal, logs[i].callback(), 5000);
	}
	for (size_t i = 0; i < names.size(); ++i) {
		ASSERT_TRUE(logs[i].waitCount(1)) << names[i];
		// The reply names its handler and repeats the body, so a request that went astray is
		// visible: for i = 0 the text must be "screen.1 got cmd0".
		EXPECT_EQ(textOf(logs[i].at(0)), names[i] + " got cmd" + std::to_string(i));
	}
	// The reply texts show who answered; the counters show in addition that no display was handed
	// a request meant for another.
	for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(calls[i]->load(), 1) << names[i];

	// The same topic of the same role under a name nobody has fails at once.
	ResponseLog nobody;
	// "screen" is the beginning of two of the existing names, so matching by prefix would wrongly
	// find a receiver here.
	server->connection()->pushRawRequest(Address(KvoProtoZLMQRoleType_Display, "screen"), "topic_muralon_controlcmd",
										 SharedBuffer(), ZLProtoMessageLevel_Normal, nobody.callback(), 5000);
	// The 3000 ms allowed here are shorter than the request's own 5000 ms, so an ordinary time-out
	// cannot be what ends the wait.
	ASSERT_TRUE(nobody.waitCount(1, 3000));
	EXPECT_EQ(nobody.at(0)->errorInfo().errorCode(), MQError_NoResponder);
	for (size_t i = 0; i < names.size(); ++i) displays[i]->client->unsubcribe(calls[i].get());
}

TEST_F(MessageQueueTest, TimeOutDeliversExactlyOneFailureAndDropsTheLateResponse) {
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	std::unique_ptr<Endpoint> client = endpoint(KvoProtoZLMQRoleType_ThirdParty, "extegra");
	std::mutex heldMutex;
	std::shared_ptr<Message> held;
	int owner = 0;
	// Keeping the request and returning an empty pointer leaves the requester without an answer
	// until the test sends one itself.
	server->client->subscribe("topic_slow", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		std::lock_guard<std::mutex> lock(heldMutex);
		held = request;
		return std::shared_ptr<Message>();
	}), noNotify);
	ASSERT_TRUE(waitServed(*client, Address::server()));

	ResponseLog log;
	// Taken before the push, so the measured time covers the whole life of the request and can be
	// compared with its 150 ms as a lower limit.
	auto sent = std::chrono::steady_clock::now();
	client->connection()->pushRawRequest(Address::server(), "topic_slow", SharedBuffer("x"), ZLProtoMessageLevel_Normal,
										 log.callback(), 150);
	ASSERT_TRUE(log.waitCount(1, 5000));
	auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
	EXPECT_GE(waited, 150);
	EXPECT_EQ(log.at(0)->errorInfo().errorCode(), MQError_Timeout);
	// The failure is delivered as a Message too and still names the topic of the request it stands
	// for.
	EXPECT_EQ(log.at(0)->topic(), "topic_slow");

	// The late answer arrives before the answer to a later request on the same
	// connection; once that one is in, the late one has been dropped.
	{
		// The handler stored the request on another thread, so reading it takes the same lock.
		std::lock_guard<std::mutex> lock(heldMutex);
		ASSERT_TRUE(held);
		held->connection()->pushMessageResponse(held->buildResponse(ErrorInfo(), nullptr));
	}
	ResponseLog after;
	client->connection()->pushRawRequest(Address::server(), pingTopic, SharedBuffer(), ZLProtoMessageLevel_Normal,
										 after.callback(), 5000);
	ASSERT_TRUE(after.waitCount(1));
	// Still one entry: the time-out used up the callback, and the late response did not call it a
	// second time.
	EXPECT_EQ(log.count(), 1u);
	server->client->unsubcribe(&owner);
}

TEST_F(MessageQueueTest, UnsubscribeWaitsForTheRunningHandlerAndDropsQueuedRequests) {
	// One worker thread: later requests wait behind the first.
	std::unique_ptr<Endpoint> display = endpoint(KvoProtoZLMQRoleType_Display, "screen-unsub", 1);
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	// started and finished are counted separately, so the test can tell a handler that is still
	// running from one that has returned.
	std::atomic<int> started{0}, finished{0};
	std::atomic<bool> release{false};
	int owner = 0;
	display->client->subscribe("topic_block", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		++started;
		// Keeps the only worker thread busy until release is set. The limit of 10 seconds lets the
		// handler end even if the test gives up earlier.
		waitUntil([&] { return release.load(); }, 10000);
		++finished;
		return request->buildResponse(ErrorInfo(), nullptr);
	}), noNotify);
	ASSERT_TRUE(waitServed(*server, display->address()));

	ResponseLog first;
	server->connection()->pushRawRequest(display->address(), "topic_block", SharedBuffer(), ZLProtoMessageLevel_Normal,
										 first.callback(), 10000);
	// The first request has to be inside its handler before more are sent; otherwise it could be
	// dropped with the others when the owner unsubscribes.
	ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }, 5000));
	// These wait behind the running one, in the single-thread pool or still in the
	// client library: none of them may reach the handler after unsubscribing.
	std::vector<ResponseLog> queued(5);
	for (ResponseLog& log : queued)
		server->connection()->pushRawRequest(display->address(), "topic_block", SharedBuffer(), ZLProtoMessageLevel_Normal,
											 log.callback(), 10000);
	// Ping belongs to a different owner on the same client. It waits behind the blocked handler
	// too, but must still be answered after the unsubscribe.
	ResponseLog ping;
	server->connection()->pushRawRequest(display->address(), pingTopic, SharedBuffer(), ZLProtoMessageLevel_Normal,
										 ping.callback(), 10000);

	std::atomic<bool> unsubscribed{false};
	// Starts at -1, a value the counter never has, so a missing store cannot be mistaken for "no
	// handler had finished".
	std::atomic<int> finishedWhenReturned{-1};
	// Unsubscribing is expected to block while the handler runs, so it gets its own thread and the
	// test body stays free to set release.
	std::thread unsubscriber([&] {
		display->client->unsubcribe(&owner);
		// Read directly after the call returns and before the flag is set: a value of 1 proves
		// that the return came after the running handler had finished.
		finishedWhenReturned = finished.load();
		unsubscribed = true;
	});
	// Here the wait is meant to run out: within 200 ms unsubcribe must not have returned, since
	// release is still false.
	EXPECT_FALSE(waitUntil([&] { return unsubscribed.load(); }, 200)) << "returned while its handler ran";
	release = true;
	unsubscriber.join();
	EXPECT_EQ(finishedWhenReturned.load(), 1);

	ASSERT_TRUE(first.waitCount(1));
	// The request that was already running is answered normally although its owner was
	// unsubscribed in the meantime.
	EXPECT_FALSE(first.at(0)->errorInfo());
	for (ResponseLog& log : queued) {
		ASSERT_TRUE(log.waitCount(1));
		// Dropped requests are refused explicitly. The default wait of 5000 ms is below their
		// 10000 ms time-out, so the sender learns of it without waiting that long.
		EXPECT_EQ(log.at(0)->errorInfo().errorCode(), MQError_NoResponder);
	}
	ASSERT_TRUE(ping.waitCount(1));
	EXPECT_EQ(started.load(), 1);

	// New requests find nobody.
	ResponseLog later;
	server->connection()->pushRawRequest(display->address(), "topic_block", SharedBuffer(), ZLProtoMessageLevel_Normal,
										 later.callback(), 5000);
	ASSERT_TRUE(later.waitCount(1));
	EXPECT_EQ(later.at(0)->errorInfo().errorCode(), MQError_NoResponder);
	EXPECT_EQ(started.load(), 1);
}

TEST_F(MessageQueueTest, UnsubscribeFromTheOwnersHandlerDoesNotDeadlock) {
	std::unique_ptr<Endpoint> display = endpoint(KvoProtoZLMQRoleType_Display, "screen-self");
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	int owner = 0;
	ZLMQConnectionClient* client = display->client.get();
	// Captures the plain pointer rather than the shared one, so the handler stored in the client
	// does not keep that client alive.
	client->subscribe("topic_once", &owner, Handler([client, &owner](const std::shared_ptr<Message>& request) {
		// From another thread this call waits for the running handler, as the previous test shows.
		// Here the caller is that handler, and waiting would never end.
		client->unsubcribe(&owner);
		return request->buildResponse(ErrorInfo(), nullptr);
	}), noNotify);
	ASSERT_TRUE(waitServed(*server, display->address()));

	ResponseLog once, again;
	server->connection()->pushRawRequest(display->address(), "topic_once", SharedBuffer(), ZLProtoMessageLevel_Normal,
										 once.callback(), 5000);
	ASSERT_TRUE(once.waitCount(1));
	// The response built after unsubscribing is still delivered; only the next request finds no
	// handler.
	EXPECT_FALSE(once.at(0)->errorInfo());
	server->connection()->pushRawRequest(display->address(), "topic_once", SharedBuffer(), ZLProtoMessageLevel_Normal,
										 again.callback(), 5000);
	ASSERT_TRUE(again.waitCount(1));
	EXPECT_EQ(again.at(0)->errorInfo().errorCode(), MQError_NoResponder);
}

TEST_F(MessageQueueTest, ManyConcurrentRequestsAreEachAnsweredOnce) {
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim", 4);
	// One sender's requests run one after another; several senders run side by side.
	const int threads = 8, perThread = 64;
	std::vector<std::unique_ptr<Endpoint>> clients;
	// Eight endpoints with one thread each, because requests of a single sender would not overlap
	// and could not show handlers running side by side.
	for (int t = 0; t < threads; ++t)
		clients.push_back(endpoint(KvoProtoZLMQRoleType_HostSDK, "busy host " + std::to_string(t), 1));
	std::atomic<int> inHandler{0}, mostAtOnce{0};
	int owner = 0;
	server->client->subscribe("topic_echo", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		int now = ++inHandler;
		int seen = mostAtOnce.load();
		// Raises the maximum without a lock. A failed exchange reloads seen: with now = 3 and seen
		// = 2, if another thread stores 4 first, seen becomes 4 and the loop ends without lowering
		// it.
		while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
		}
		std::this_thread::sleep_for(std::chrono::microseconds(200));  // load, not synchronisation
		--inHandler;
		Zelmora::Protocol::ZLProtoString reply = textBody(textOf(request));
		return request->buildResponse(ErrorInfo(), &reply);
	}), noNotify);
	for (const std::unique_ptr<Endpoint>& client : clients) ASSERT_TRUE(waitServed(*client, Address::server()));

	std::mutex countsMutex;
	std::map<std::string, int> answers;
	std::atomic<int> failures{0};
	std::vector<std::shared_ptr<Connection>> conns;
	for (const std::unique_ptr<Endpoint>& client : clients) {
		// Connections are fetched before the senders start, because a failed ASSERT inside a
		// thread's lambda would leave only that lambda and not the test.
		conns.push_back(client->connection());
		ASSERT_TRUE(conns.back());
	}
	std::vector<std::thread> senders;
	for (int t = 0; t < threads; ++t) {
		std::shared_ptr<Connection> conn = conns[t];
		// conn and t are copied since they change with each loop pass; the rest is captured by
		// reference.
		senders.emplace_back([&, conn, t] {
			for (int i = 0; i < perThread; ++i) {
				// Unique for each request, for example "3/17" for the eighteenth request of sender
				// 3. It serves as body, expected echo and key of the answer count.
				std::string id = std::to_string(t) + "/" + std::to_string(i);
				Zelmora::Protocol::ZLProtoString body = textBody(id);
				conn->pushMessageRequest("topic_echo", &body, nullptr, ZLProtoMessageLevel_Normal,
										 Connection::ResponseCallback([&, id](const std::shared_ptr<Message>& response) {
											 // failures is raised before the answer is counted, so
											 // once all ids have been counted no failure can still
											 // be missing.
											 if (response->errorInfo() || textOf(response) != id) ++failures;
											 std::lock_guard<std::mutex> lock(countsMutex);
											 ++answers[id];
										 }),
										 20000);
			}
		});
	}
	for (std::thread& sender : senders) sender.join();
	auto answered = [&] {
		std::lock_guard<std::mutex> lock(countsMutex);
		return answers.size();
	};
	// The map's size is the number of different ids, 8 * 64 = 512. A second answer to the same id
	// would not raise it, so duplicates are looked for separately below.
	ASSERT_TRUE(waitUntil([&] { return answered() == size_t(threads * perThread); }, 20000)) << answered();
	// Anything answered twice would show up by now behind a later request.
	ResponseLog ping;
	conns[0]->pushRawRequest(Address::server(), pingTopic, SharedBuffer(), ZLProtoMessageLevel_Normal, ping.callback(), 5000);
	ASSERT_TRUE(ping.waitCount(1));
	std::lock_guard<std::mutex> lock(countsMutex);
	for (const auto& entry : answers) EXPECT_EQ(entry.second, 1) << entry.first;
	EXPECT_EQ(failures.load(), 0);
	// Without this check the test would also pass if the server ran all handlers in a row.
	EXPECT_GT(mostAtOnce.load(), 1) << "handlers never ran side by side";
	server->client->unsubcribe(&owner);
}

TEST_F(MessageQueueTest, StopFailsWaitingRequestsOnceAndLaterRequestsAtOnce) {
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	std::unique_ptr<Endpoint> client = endpoint(KvoProtoZLMQRoleType_HostSDK, "stopping host");
	int owner = 0;
	// Takes the request and never answers. With no handler at all the request would fail with
	// MQError_NoResponder and would not be waiting when stop is called.
	server->client->subscribe("topic_never", &owner, Handler([](const std::shared_ptr<Message>&) {
		return std::shared_ptr<Message>();
	}), noNotify);
	ASSERT_TRUE(waitServed(*client, Address::server()));

	// Held across the stop: the client gives out no connection afterwards, but a caller may still
	// own an old one, which is used again below.
	std::shared_ptr<Connection> conn = client->connection();
	ResponseLog waiting;
	// A time-out of 60 seconds rules out that the request ends by itself before the stop.
	conn->pushRawRequest(Address::server(), "topic_never", SharedBuffer(), ZLProtoMessageLevel_Normal, waiting.callback(), 60000);
	EXPECT_FALSE(client->client->stop());
	// Delivered before stop returned.
	ASSERT_EQ(waiting.count(), 1u);
	EXPECT_EQ(waiting.at(0)->errorInfo().errorCode(), MQError_Stopped);
	EXPECT_NE(client->client->connectionStatus(), Public::Network::NetStatus_Connected);
	EXPECT_FALSE(client->client->connection());

	ResponseLog stale;
	// 0 says that the request was not taken, yet the callback still gets its one failure, so
	// callers can rely on the callback alone.
	EXPECT_EQ(conn->pushRawRequest(Address::server(), "topic_never", SharedBuffer(), ZLProtoMessageLevel_Normal,
								   stale.callback(), 60000),
			  0);
	ASSERT_TRUE(stale.waitCount(1));
	EXPECT_EQ(stale.at(0)->errorInfo().errorCode(), MQError_Stopped);
	// Even a failure known at once is delivered on another thread, never from inside the push
	// call.
	EXPECT_NE(stale.threadAt(0), std::this_thread::get_id());

	// And it can be started again.
	EXPECT_FALSE(client->client->startByServerIp(broker->address(), broker->port(), false));
	ASSERT_TRUE(client->waitConnected());
	// The server pings the client this time, which shows that the restarted client serves requests
	// again and not merely that it is connected.
	EXPECT_TRUE(waitServed(*server, client->address()));
	server->client->unsubcribe(&owner);
}

TEST_F(MessageQueueTest, StartRejectsAddressesThatAreNoPlainHost) {
	// Built directly instead of through endpoint(), because the test makes the start calls itself.
	Endpoint client(KvoProtoZLMQRoleType_HostSDK, "host");
	for (const std::string& address : {std::string(), std::string("user:secret@127.0.0.1"), std::string("127.0.0.1/x"),
									   std::string("a b")})
		EXPECT_EQ(client.client->startByServerIp(address, broker->port(), false).errorCode(), MQError_InvalidArgument)
			<< address;
	EXPECT_EQ(client.client->startByServerIp("127.0.0.1", 0, false).errorCode(), MQError_InvalidArgument);
	// 70000 lies above 65535, the highest port number, and must be refused rather than cut down to
	// 16 bits.
	EXPECT_EQ(client.client->startByServerIp("127.0.0.1", 70000, false).errorCode(), MQError_InvalidArgument);
	// The rejected calls must leave no trace: this start succeeds, and only the one after it
	// reports that the client is already started.
	EXPECT_FALSE(client.client->startByServerIp("127.0.0.1", broker->port(), false));
	EXPECT_EQ(client.client->startByServerIp("127.0.0.1", broker->port(), false).errorCode(), MQError_AlreadyStarted);
}

TEST_F(MessageQueueTest, WithoutAPoolHandlersRunOnTheClientLibrarysThreads) {
	std::shared_ptr<ZLSystem> system = std::make_shared<ZLSystem>(nullptr, KvoProtoZLMQRoleType_ThirdParty, "no pool");
	ZLMQConnectionClient client(nullptr, system, ConnectionType_Message);
	std::atomic<bool> ran{false};
	std::thread::id testThread = std::this_thread::get_id();
	int owner = 0;
	// Subscribing before the start is allowed; the handler is put into effect once the client is
	// connected.
	client.subscribe("topic_thirdparty_queryservices", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		ran = std::this_thread::get_id() != testThread;
		return request->buildResponse(ErrorInfo(), nullptr);
	}), noNotify);
	ASSERT_FALSE(client.startByServerIp(broker->address(), broker->port(), false));
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	ASSERT_TRUE(waitUntil([&] { return client.connectionStatus() == Public::Network::NetStatus_Connected; }, 10000));
	// This client does not serve ping, so waitServed cannot be used. Its own topic is tried with a
	// fresh log each time until an attempt succeeds, as early ones may find no responder yet.
	ASSERT_TRUE(waitUntil([&] {
		ResponseLog attempt;
		server->connection()->pushRawRequest(system->address(), "topic_thirdparty_queryservices", SharedBuffer(),
											 ZLProtoMessageLevel_Normal, attempt.callback(), 2000);
		return attempt.waitCount(1) && !attempt.at(0)->errorInfo();
	}, 10000, 20));
	EXPECT_TRUE(ran.load());
	client.unsubcribe(&owner);
}

TEST_F(MessageQueueTest, StopFromItsOwnHandlerReturns) {
	std::unique_ptr<Endpoint> display = endpoint(KvoProtoZLMQRoleType_Display, "screen-stop");
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	std::atomic<bool> stopped{false};
	// Not atomic: the handler writes it before setting stopped, and the test reads it only after
	// seeing stopped, which gives the needed order.
	ErrorInfo pushed;
	int owner = 0;
	ZLMQConnectionClient* client = display->client.get();
	client->subscribe("topic_stop", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		client->stop();
		// Nothing can be sent any more; the requester sees its time-out.
		std::shared_ptr<Connection> conn = request->connection();
		// Both outcomes count as a failure to send: no connection is left, or the push reports an
		// error.
		pushed = conn ? conn->pushMessageResponse(request->buildResponse(ErrorInfo(), nullptr)) : ErrorInfo(-1, "gone");
		stopped = true;
		return std::shared_ptr<Message>();
	}), noNotify);
	ASSERT_TRUE(waitServed(*server, display->address()));

	ResponseLog log;
	server->connection()->pushRawRequest(display->address(), "topic_stop", SharedBuffer(), ZLProtoMessageLevel_Normal,
										 log.callback(), 300);
	ASSERT_TRUE(log.waitCount(1));
	// A time-out and not MQError_NoResponder, because the request did reach a handler that could
	// no longer answer.
	EXPECT_EQ(log.at(0)->errorInfo().errorCode(), MQError_Timeout);
	// The requester's 300 ms can run out while the handler is still inside stop, so its end is
	// awaited separately.
	ASSERT_TRUE(waitUntil([&] { return stopped.load(); }, 5000));
	EXPECT_TRUE(pushed);
	EXPECT_NE(client->connectionStatus(), Public::Network::NetStatus_Connected);
}

TEST_F(MessageQueueTest, StopFromAResponseCallbackReturns) {
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	std::unique_ptr<Endpoint> client = endpoint(KvoProtoZLMQRoleType_HostSDK, "host stopping in callback");
	ASSERT_TRUE(waitServed(*client, Address::server()));
	std::atomic<bool> stopped{false};
	ZLMQConnectionClient* raw = client->client.get();
	client->connection()->pushRawRequest(Address::server(), pingTopic, SharedBuffer(), ZLProtoMessageLevel_Normal,
										 Connection::ResponseCallback([raw, &stopped](const std::shared_ptr<Message>&) {
											 // If stop waited for this very callback to finish, it
											 // would never return and stopped would stay false.
											 raw->stop();
											 stopped = true;
										 }),
										 5000);
	EXPECT_TRUE(waitUntil([&] { return stopped.load(); }, 5000));
	EXPECT_NE(raw->connectionStatus(), Public::Network::NetStatus_Connected);
}

// Bodies that are not the expected structure.
struct BodyCase {
	// Also used as the last part of the test name, so it must be unique and consist of letters and
	// digits.
	std::string name;
	std::string body;
	bool parses;
};

// Shown by its name in test listings.
void PrintTo(const BodyCase& value, std::ostream* out) { *out << value.name; }

// Adds a parameter to the broker fixture, so each body makes the whole trip through the broker
// instead of being parsed locally.
class ParseBodyTest : public MessageQueueTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ParseBodyTest, ParseBodyAcceptsOnlyTheExpectedStructure) {
	std::unique_ptr<Endpoint> display = endpoint(KvoProtoZLMQRoleType_Display, "screen-parse");
	std::unique_ptr<Endpoint> server = endpoint(KvoProtoZLMQRoleType_CentralServer, "sim");
	int owner = 0;
	display->client->subscribe("topic_parse", &owner, Handler([](const std::shared_ptr<Message>& request) {
		// A marker value: if parsing fails, the target must still hold it, so that callers never
		// see a partly filled structure.
		Zelmora::Protocol::ZLProtoString target = textBody("untouched");
		bool parsed = request->parseBody(&target, false);
		if (!parsed && target.value != "untouched") return request->buildResponse(ErrorInfo(-1, "half filled"), nullptr);
		// The handler reports its finding as an error code: 0 for parsed, -301 for cleanly
		// refused, while -1 above means refused but changed.
		return request->buildResponse(ErrorInfo(parsed ? 0 : -301), parsed ? &target : nullptr);
	}), noNotify);
	ASSERT_TRUE(waitServed(*server, display->address()));

	ResponseLog log;
	server->connection()->pushRawRequest(display->address(), "topic_parse", SharedBuffer(GetParam().body),
										 ZLProtoMessageLevel_Normal, log.callback(), 5000);
	ASSERT_TRUE(log.waitCount(1));
	EXPECT_EQ(log.at(0)->errorInfo().errorCode(), GetParam().parses ? 0 : -301) << log.at(0)->errorInfo().errorMessage();
	display->client->unsubcribe(&owner);
}

// Binary gives its length explicitly because it begins with a zero byte, where a plain C string
// would end. NoType holds a proper value and is refused only for the missing type.
INSTANTIATE_TEST_SUITE_P(
	Bodies, ParseBodyTest,
	::testing::Values(BodyCase{"Valid", R"({"type":"ZLProtoString","value":"ok"})", true},
					  BodyCase{"Empty", "", false}, BodyCase{"NotJson", "garbage{", false},
					  BodyCase{"Binary", std::string("\x00\xff\x10\x80", 4), false},
					  BodyCase{"OtherType", R"({"type":"ZLProtoMuralonHost"})", false},
					  BodyCase{"NoType", R"({"value":"ok"})", false},
					  BodyCase{"WrongMemberType", R"({"type":"ZLProtoString","value":5})", false},
					  BodyCase{"JsonArray", "[1,2]", false}),
	[](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ZlTest
