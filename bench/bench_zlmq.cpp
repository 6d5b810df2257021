// Request/response round trip through ZLMQ against the same through the raw NATS C
// client with SendAsap, against one local nats-server in one run. Each benchmark sets
// p50_us and p99_us; "Interleaved" alternates the two on every iteration, so that both
// see the same machine load, and also gives their p50 ratio.
#include <nats/nats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Percentiles.h"
#include "Plinth/Network/IOWorker.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZLMQ/ZLSystem.h"
#include "ZlTestSupport/NatsServer.h"
#include "ZlTestSupport/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Zelmora::MQ;

// The same bytes both ways: an encoded structure of typical size.
const std::string payload = R"({"type":"ZLProtoString","value":"request body of a typical size for a wall command"})";

using ZlBench::Percentiles;
using ZlBench::percentiles;

// Sends the request's bytes back to the reply subject the message carries, so both directions have
// the same size. The NATS client hands the message to the callback, which must destroy it, and
// does so last because the publish still reads from it.
void echoReply(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
	natsConnection_Publish(nc, natsMsg_GetReply(msg), natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
	natsMsg_Destroy(msg);
}

// Returns a connection the caller must destroy, or null when the connect fails. With SendAsap a
// publish is written out at once and does not wait for the client's flusher thread, whose delay
// would otherwise show up in the latency.
natsConnection* rawConnect(const std::string& url) {
	natsOptions* options = nullptr;
	natsOptions_Create(&options);
	natsOptions_SetURL(options, url.c_str());
	natsOptions_SetSendAsap(options, true);
	natsConnection* nc = nullptr;
	natsStatus s = natsConnection_Connect(&nc, options);
	natsOptions_Destroy(options);
	return s == NATS_OK ? nc : nullptr;
}

// Both paths, set up once: a responder and a requester each.
class Rig {
public:
	// Success shows only in ready(): an early return leaves ready_ false, and the destructor copes
	// with whatever part of the raw side exists.
	explicit Rig(const ZlTest::NatsServer& broker)
		: pool_(std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(4))),
		  server_(pool_, std::make_shared<ZLSystem>(pool_, KvoProtoZLMQRoleType_CentralServer, "bench-server"), ConnectionType_Message),
		  client_(pool_, std::make_shared<ZLSystem>(pool_, KvoProtoZLMQRoleType_Display, "bench screen"), ConnectionType_Message),
		  waiter_(std::make_shared<Waiter>()),
		  body_(payload) {
		responder_ = rawConnect(broker.url());
		requester_ = rawConnect(broker.url());
		// The flush waits until the broker has processed the subscription. The requests come over
		// another connection and could otherwise arrive before there is a responder.
		if (!responder_ || !requester_ || natsConnection_Subscribe(&sub_, responder_, "bench.raw", echoReply, nullptr) != NATS_OK ||
			natsConnection_Flush(responder_) != NATS_OK)
			return;

		server_.subscribe("bench_echo", this, ZLDispatcher::RequestHandler([](const std::shared_ptr<Message>& request) {
			return request->buildRawResponse(Public::Plinth::ErrorInfo(), request->body());
		}), ZLDispatcher::NotifyHandler());
		server_.startByServerIp(broker.address(), broker.port(), false);
		client_.startByServerIp(broker.address(), broker.port(), false);
		// The callback holds the waiter by shared pointer and not through this, so a response that
		// arrives late still finds its mutex and slot alive.
		std::shared_ptr<Waiter> waiter = waiter_;
		onResponse_ = Connection::ResponseCallback([waiter](const std::shared_ptr<Message>& response) {
			std::lock_guard<std::mutex> lock(waiter->mutex);
			waiter->response = response;
			waiter->done.notify_one();
		});
		// The order in the condition matters: zlmq() uses conn_, so it runs only once both sides
		// have a connection. The rig counts as ready after one full ZLMQ round trip has succeeded.
		ready_ = ZlTest::waitUntil([&] {
			conn_ = client_.connection();
			return conn_ && server_.connection() && zlmq();
		}, 10000, 10);
	}
	// The handler was registered with this as its key and is removed by the same key. The raw
	// subscription goes before the connection it was made on.
	~Rig() {
		server_.unsubcribe(this);
		if (sub_) natsSubscription_Destroy(sub_);
		if (requester_) natsConnection_Destroy(requester_);
		if (responder_) natsConnection_Destroy(responder_);
	}

	bool ready() const { return ready_; }

	// Blocks for up to 5000 ms. On failure reply stays null, which natsMsg_Destroy accepts.
	bool raw() {
		natsMsg* reply = nullptr;
		natsStatus s = natsConnection_Request(&reply, requester_, "bench.raw", payload.data(), static_cast<int>(payload.size()), 5000);
		natsMsg_Destroy(reply);
		return s == NATS_OK;
	}

	// Turns the asynchronous push into a blocking call. There is one response slot, so only one
	// request may be under way at a time. The predicate also covers a response that arrives before
	// the wait begins.
	bool zlmq() {
		conn_->pushRawRequest(Address::server(), "bench_echo", body_, ZLProtoMessageLevel_Normal, onResponse_, 5000);
		std::unique_lock<std::mutex> lock(waiter_->mutex);
		waiter_->done.wait(lock, [&] { return waiter_->response != nullptr; });
		std::shared_ptr<Message> response;
		// Taking the response out empties the slot; if it stayed, the next call would return at
		// once with the old one.
		response.swap(waiter_->response);
		return !response->errorInfo();
	}

private:
	struct Waiter {
		std::mutex mutex;
		std::condition_variable done;
		std::shared_ptr<Message> response;
	};

	// Declared before the two clients, which are built from it and are destroyed before this
	// reference is dropped.
	std::shared_ptr<Public::Network::IOWorker> pool_;
	ZLMQConnectionClient server_, client_;
	std::shared_ptr<Waiter> waiter_;
	Public::Plinth::SharedBuffer body_;
	Connection::ResponseCallback onResponse_;
	std::shared_ptr<Connection> conn_;
	natsConnection* responder_ = nullptr;
	natsConnection* requester_ = nullptr;
	natsSubscription* sub_ = nullptr;
	bool ready_ = false;
};

// Benchmark functions receive only the state, so they reach the rig through this pointer. It owns
// nothing and is set only while main's rig lives.
Rig* rig = nullptr;

// Returns the elapsed time in microseconds with fractions, so 250500 ns gives 250.5, and passes
// the call's success out through ok.
template <typename RoundTrip>
double timed(RoundTrip roundTrip, bool& ok) {
	auto start = Clock::now();
	ok = roundTrip();
	return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void setCounters(benchmark::State& state, const std::string& prefix, const std::vector<double>& samples) {
	Percentiles p = percentiles(samples);
	state.counters[prefix + "p50_us"] = p.p50;
	state.counters[prefix + "p99_us"] = p.p99;
}

void RawNatsRoundTrip(benchmark::State& state) {
	std::vector<double> samples;
	bool ok = true;
	for (auto _ : state) {
		// Each sample is kept because percentiles cannot be derived from the library's mean.
		// Growing the vector happens outside the interval that timed measures.
		samples.push_back(timed([] { return rig->raw(); }, ok));
		if (!ok) return state.SkipWithError("raw request failed");
	}
	setCounters(state, "", samples);
}

void ZlmqRoundTrip(benchmark::State& state) {
	std::vector<double> samples;
	bool ok = true;
	for (auto _ : state) {
		samples.push_back(timed([] { return rig->zlmq(); }, ok));
		if (!ok) return state.SkipWithError("ZLMQ request failed");
	}
	setCounters(state, "", samples);
}

// The library's own time per iteration is the sum of both round trips here; only the counters tell
// the two paths apart.
void Interleaved(benchmark::State& state) {
	std::vector<double> raw, zlmq;
	bool ok = true;
	for (auto _ : state) {
		raw.push_back(timed([] { return rig->raw(); }, ok));
		if (!ok) return state.SkipWithError("raw request failed");
		zlmq.push_back(timed([] { return rig->zlmq(); }, ok));
		if (!ok) return state.SkipWithError("ZLMQ request failed");
	}
	setCounters(state, "raw_", raw);
	setCounters(state, "zlmq_", zlmq);
	Percentiles r = percentiles(raw), z = percentiles(zlmq);
	// A ratio above 1 means ZLMQ is slower: medians of 80 and 120 microseconds give 1.5. The check
	// avoids a division by zero when there are no usable samples.
	if (r.p50 > 0) state.counters["p50_ratio"] = z.p50 / r.p50;
}

// The calling thread mostly sleeps until the reply comes, so wall time, not CPU time, has to
// decide the number of iterations.
BENCHMARK(RawNatsRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ZlmqRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Interleaved)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
	ZlTest::NatsServer server;
	if (!server.start()) {
		std::fprintf(stderr, "bench_zlmq: %s\n", server.error().c_str());
		return 1;
	}
	int code = 0;
	{
		// The rig ends with this block, before server does, so its connections are closed while
		// the broker object still exists.
		Rig both(server);
		if (!both.ready()) {
			std::fprintf(stderr, "bench_zlmq: no round trip through the broker\n");
			return 1;
		}
		rig = &both;
		benchmark::Initialize(&argc, argv);
		if (benchmark::ReportUnrecognizedArguments(argc, argv)) code = 1;
		if (code == 0) benchmark::RunSpecifiedBenchmarks();
		benchmark::Shutdown();
		rig = nullptr;
	}
	return code;
}
