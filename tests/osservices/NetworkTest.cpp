/*
 * Fixes the shapes of the network classes at compile time, then tests the IOWorker thread pool,
 * the socket buffer views and the copying and moving of HTTP headers; no connection is opened. The
 * pool tests post callbacks to worker threads and wait on atomics that those callbacks set, with a
 * mutex around the shared set of thread ids. Most callbacks capture test locals by reference, so
 * those locals must outlive the events.
 */
#include "Plinth/Network/IOWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "Base/Network/EmailClient.h"
#include "Base/Network/HTTPClient.h"
#include "Base/Network/HTTPClientRequest.h"
#include "Base/Network/HTTPHeader.h"
#include "Base/Network/HTTPServerSession.h"
#include "Base/Network/RawSocket.h"
#include "Base/Network/ReadContent.h"
#include "Base/Network/TCPClient.h"
#include "Base/Network/TCPServer.h"
#include "Base/Network/UDP.h"
#include "Base/Network/WebSocketClient.h"
#include "Base/Network/WriteContent.h"
#include "ZlTestSupport/Wait.h"
#include "Plinth/Host.h"

using namespace Public::Network;
using Public::Plinth::Host;
using Public::Plinth::SharedBuffer;
using Public::Plinth::Value;

namespace {

// The shapes that the header contract fixes.
static_assert(std::is_abstract<Socket>::value && std::is_abstract<TCPClient>::value &&
				  std::is_abstract<TCPServer>::value && std::is_abstract<UDP>::value && std::is_abstract<RawSocket>::value,
			  "sockets leave their operations to the library");
static_assert(std::is_abstract<Socket::SendBuffer>::value && std::is_abstract<Socket::RecvBuffer>::value &&
				  std::is_abstract<IContent>::value && std::is_abstract<WriteContenNotify>::value,
			  "interfaces");
static_assert(std::is_base_of<Socket::RecvBuffer, Socket::SharedRecvBuffer>::value, "window is a receive buffer");
// Without a virtual destructor, deleting a derived object through a WebSocketClient pointer is
// undefined, so such objects must be destroyed as their own type.
static_assert(std::has_virtual_destructor<HTTPClient>::value && !std::has_virtual_destructor<WebSocketClient>::value,
			  "only the HTTP client is polymorphic");
// shared_from_this works only on an object already owned by a shared_ptr, so clients that use it
// must not live on the stack.
static_assert(std::is_base_of<std::enable_shared_from_this<HTTPClient>, HTTPClient>::value &&
				  std::is_base_of<std::enable_shared_from_this<WebSocketClient>, WebSocketClient>::value,
			  "clients hand out shared references to themselves");
// These traits look only at the declarations; no object is made or copied here.
static_assert(std::is_copy_constructible<EmailClient>::value && std::is_copy_constructible<HTTPClientRequest>::value &&
				  std::is_copy_constructible<ReadContent>::value && std::is_copy_constructible<WriteContent>::value,
			  "library objects copy their internal pointer");
static_assert(std::is_default_constructible<HTTPClientRequest>::value && std::is_default_constructible<NetAddr>::value,
			  "default arguments");
static_assert(NetStatus_Connected == 0, "0 is connected");

// Carries the event's index through the base pointer the pool passes along, so the callback can
// tell which event it received.
struct CountParam : public IOWorker::EventParam {
	explicit CountParam(int i) : index(i) {}
	int index;
};

TEST(IOWorker, EveryEventRunsOnceOnAPoolThread) {
	const int events = 500;
	// Sized once at construction: atomics can be neither copied nor moved, so this vector could
	// not grow later.
	std::vector<std::atomic<int>> runs(events);
	std::mutex mutex;
	std::set<std::thread::id> threads;
	std::atomic<int> done(0);
	std::atomic<int> wrongParam(0);
	{
		// The inner scope destroys the pool before the totals are read, so the final checks can
		// use the thread set without the lock.
		IOWorker pool(IOWorker::ThreadNum(4));
		EXPECT_EQ(pool.threadCount(), 4u);
		for (int i = 0; i < events; ++i) {
			std::shared_ptr<IOWorker::EventParam> param = std::make_shared<CountParam>(i);
			IOWorker::EventCallback callback([&](const std::shared_ptr<IOWorker::EventParam>& got) {
				CountParam* count = dynamic_cast<CountParam*>(got.get());
				if (count == nullptr) {
					// Counted rather than asserted, so the main thread can report a wrong
					// parameter after the pool has gone.
					++wrongParam;
				} else {
					++runs[count->index];
				}
				{
					std::lock_guard<std::mutex> lock(mutex);
					threads.insert(std::this_thread::get_id());
				}
				// Must come last: once done reaches 500, each event has already recorded its run
				// and its thread id.
				++done;
			});
			ASSERT_TRUE(pool.postEvent(callback, param));
		}
		ASSERT_TRUE(ZlTest::waitUntil([&] { return done.load() == events; }, 5000));
	}
	EXPECT_EQ(wrongParam.load(), 0);
	for (int i = 0; i < events; ++i) EXPECT_EQ(runs[i].load(), 1) << "event " << i;
	// The posting thread must not run events itself.
	EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
	// An upper bound only, since a quick thread may take several events and leave another with
	// none.
	EXPECT_LE(threads.size(), 4u);
}

TEST(IOWorker, EventsRunInParallelOnDistinctThreads) {
	const int width = 4;
	// With fewer than four working threads the held events would block the rest: three threads
	// would leave started at 3 and the wait below would time out.
	IOWorker pool{IOWorker::ThreadNum(width)};
	std::atomic<int> started(0);
	std::atomic<bool> release(false);
	std::mutex mutex;
	std::set<std::thread::id> threads;
	std::atomic<int> finished(0);
	for (int i = 0; i < width; ++i) {
		pool.postEvent(IOWorker::EventCallback([&](const std::shared_ptr<IOWorker::EventParam>&) {
						   {
							   std::lock_guard<std::mutex> lock(mutex);
							   threads.insert(std::this_thread::get_id());
						   }
						   // Raised after the thread id is stored, so the set is complete by the
						   // time started reaches the full width.
						   ++started;
						   // Each event holds its thread until all of them have started.
						   ZlTest::waitUntil([&] { return release.load(); }, 10000);
						   ++finished;
					   }),
					   nullptr);
	}
	EXPECT_TRUE(ZlTest::waitUntil([&] { return started.load() == width; }, 5000)) << "only " << started.load() << " at once";
	// Reached even if the check above failed, because EXPECT does not end the test; the held
	// threads are let go at once instead of waiting out their 10 seconds.
	release = true;
	EXPECT_TRUE(ZlTest::waitUntil([&] { return finished.load() == width; }, 5000));
	// Exact here, unlike in the previous test, because a thread held by one event cannot take
	// another.
	EXPECT_EQ(threads.size(), static_cast<size_t>(width));
}

TEST(IOWorker, ReleaseWaitsForRunningEvent) {
	std::atomic<bool> running(false);
	std::atomic<bool> finished(false);
	std::unique_ptr<IOWorker> pool(new IOWorker(IOWorker::ThreadNum(2)));
	pool->postEvent(IOWorker::EventCallback([&](const std::shared_ptr<IOWorker::EventParam>&) {
						running = true;
						std::this_thread::sleep_for(std::chrono::milliseconds(50));
						finished = true;
					}),
					nullptr);
	// Makes sure the event is already running when the pool is released; otherwise it might still
	// be queued, which is a different case.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return running.load(); }, 5000));
	pool.reset();
	// The flag is set about 50 ms after the event starts, so it is true here only if the pool's
	// destructor waited.
	EXPECT_TRUE(finished.load());
}

// The event's own parameter ends up holding the last reference to the pool, so the pool is
// destroyed on one of its own threads. A destructor that simply joined all its threads would then
// wait for itself.
TEST(IOWorker, PoolReleasedFromItsOwnEvent) {
	std::shared_ptr<IOWorker> pool = std::make_shared<IOWorker>(IOWorker::ThreadNum(2));
	std::weak_ptr<IOWorker> watch = pool;
	std::atomic<bool> done(false);
	struct Holder : public IOWorker::EventParam {
		std::shared_ptr<IOWorker> pool;
	};
	std::shared_ptr<Holder> holder = std::make_shared<Holder>();
	holder->pool = pool;
	// From here on the holder is the sole owner; watch observes the pool without keeping it alive.
	pool.reset();
	ASSERT_TRUE(holder->pool->postEvent(IOWorker::EventCallback([&](const std::shared_ptr<IOWorker::EventParam>& param) {
											static_cast<Holder*>(param.get())->pool.reset();  // last owner
											done = true;
										}),
										holder));
	holder.reset();
	// done is set only after the reset inside the event has returned, so this also shows that the
	// destructor came back on the pool's thread.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return done.load() && watch.expired(); }, 5000));
}

struct ThreadNumCase {
	std::string name;
	uint32_t perProcessor;
	uint32_t minimum;
	uint32_t maximum;
	// A function rather than a number, because the result depends on the machine running the test.
	std::function<uint32_t(uint32_t)> expected;  // from the processor count
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const ThreadNumCase& c, std::ostream* out) { *out << c.name; }

class ThreadNumFromProcessors : public ::testing::TestWithParam<ThreadNumCase> {};

TEST_P(ThreadNumFromProcessors, ScalesThenClamps) {
	const ThreadNumCase& c = GetParam();
	uint32_t processors = static_cast<uint32_t>(Host::getProcessorNum());
	EXPECT_EQ(IOWorker::ThreadNum(c.perProcessor, c.minimum, c.maximum).getNum(), c.expected(processors));
}

// Far above any realistic processor count, so as a maximum it does not cap the cases that are
// meant to scale.
const uint32_t unbounded = 1000000;

// The product of processors and perProcessor is first raised to the minimum, then cut to the
// maximum, so the maximum wins when the two conflict. With 8 processors, {1, 10, 4} goes from 8 up
// to 10 and then down to 4.
const ThreadNumCase threadNumCases[] = {
	{"OnePerProcessor", 1, 0, unbounded, [](uint32_t n) { return n; }},
	{"TwoPerProcessor", 2, 1, unbounded, [](uint32_t n) { return 2 * n; }},
	{"MinimumRaises", 1, unbounded - 1, unbounded, [](uint32_t) { return unbounded - 1; }},
	{"ZeroPerProcessorGivesMinimum", 0, 5, 64, [](uint32_t) { return 5u; }},
	{"MaximumCaps", 1000, 1, 7, [](uint32_t) { return 7u; }},
	{"MaximumWinsOverMinimum", 1, 10, 4, [](uint32_t) { return 4u; }},
	{"MaximumWinsEvenWhenCountIsBetween", 1, unbounded, 3, [](uint32_t) { return 3u; }},
	{"ExactNumber", 3, 3, 3, [](uint32_t) { return 3u; }},
};

// The names become part of the test names, so each must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(IOWorker, ThreadNumFromProcessors, ::testing::ValuesIn(threadNumCases),
						 [](const ::testing::TestParamInfo<ThreadNumCase>& info) { return info.param.name; });

TEST(IOWorker, ThreadNumGivenDirectly) {
	EXPECT_EQ(IOWorker::ThreadNum(4).getNum(), 4u);
	EXPECT_EQ(IOWorker(IOWorker::ThreadNum(0)).threadCount(), 1u);  // a pool always has a thread
}

TEST(SBuf, DefaultAndFromBytes) {
	Socket::SBuf empty;
	EXPECT_EQ(empty.data, nullptr);
	EXPECT_EQ(empty.length, 0u);
	EXPECT_EQ(empty.sentLength, 0u);

	const char bytes[] = "payload";
	// Only the pointer is stored, not the bytes, so the array must outlive the view. The length of
	// 7 leaves out the terminating zero.
	Socket::SBuf filled(bytes, 7);
	EXPECT_EQ(filled.data, bytes);
	EXPECT_EQ(filled.length, 7u);
	EXPECT_EQ(filled.sentLength, 0u);
	filled.sentLength = 3;
	Socket::SBuf assigned;
	assigned = filled;
	EXPECT_EQ(assigned.data, bytes);
	EXPECT_EQ(assigned.length, 7u);
	EXPECT_EQ(assigned.sentLength, 3u);
}

TEST(SharedRecvBuffer, WindowByAddressAndCopiesShareBytes) {
	SharedBuffer buffer = SharedBuffer::create(100);
	char* first = buffer.buffer();
	// This form takes an address inside the buffer: the window covers bytes 30 to 49 of the 100.
	Socket::SharedRecvBuffer window(buffer, first + 30, 20);
	EXPECT_EQ(window.bufferaddr(), first + 30);
	EXPECT_EQ(window.bufferSize(), 20u);

	Socket::SharedRecvBuffer copy(window);
	EXPECT_EQ(copy.bufferaddr(), first + 30);
	EXPECT_EQ(copy.bufferSize(), 20u);
	copy.bufferaddr()[0] = 'x';
	EXPECT_EQ(buffer.buffer()[30], 'x');
	// sharedBuffer() gives back the whole buffer from its first byte, not from the start of the
	// window.
	EXPECT_EQ(window.sharedBuffer().buffer(), first);

	// Starts on a different buffer so the assignment has to replace both the buffer and the window
	// position.
	Socket::SharedRecvBuffer assigned(SharedBuffer("other"));
	assigned = window;
	EXPECT_EQ(assigned.bufferaddr(), first + 30);
	EXPECT_EQ(assigned.bufferSize(), 20u);
}

TEST(SharedRecvBuffer, WholeBufferAndOffsetForms) {
	SharedBuffer buffer("0123456789");
	Socket::SharedRecvBuffer whole(buffer);
	EXPECT_EQ(whole.bufferaddr(), buffer.buffer());
	EXPECT_EQ(whole.bufferSize(), 10u);

	// Offset 4 and length 3 select bytes 4 to 6.
	Socket::SharedRecvBuffer part(buffer, 4u, 3u);
	EXPECT_EQ(std::string(part.bufferaddr(), part.bufferSize()), "456");

	// The braces matter: with parentheses this line would declare a function instead of an object.
	Socket::SharedRecvBuffer none{SharedBuffer()};
	EXPECT_EQ(none.bufferaddr(), nullptr);
	EXPECT_EQ(none.bufferSize(), 0u);
}

TEST(SharedRecvBuffer, WindowNeverReachesOutsideTheBuffer) {
	SharedBuffer buffer = SharedBuffer::create(10);
	char* first = buffer.buffer();
	// Lengths are cut to what is left: from offset 8 of 10 only 2 of the 5 requested bytes remain.
	// A start past the end gives an empty window.
	EXPECT_EQ(Socket::SharedRecvBuffer(buffer, 8u, 5u).bufferSize(), 2u);
	EXPECT_EQ(Socket::SharedRecvBuffer(buffer, 11u, 1u).bufferSize(), 0u);
	EXPECT_EQ(Socket::SharedRecvBuffer(buffer, first + 8, 5).bufferSize(), 2u);
	EXPECT_EQ(Socket::SharedRecvBuffer(buffer, first + 20, 5).bufferSize(), 0u);
	// A start before the buffer gives an empty window rather than one moved to the first byte; a
	// negative length is empty too.
	EXPECT_EQ(Socket::SharedRecvBuffer(buffer, first - 1, 5).bufferSize(), 0u);
	EXPECT_EQ(Socket::SharedRecvBuffer(buffer, first + 2, -1).bufferSize(), 0u);
}

HTTPHeader sampleHeader() {
	HTTPHeader header;
	header.method = "POST";
	header.authen = Public::Plinth::URL::AuthenInfo("admin", "secret");
	header.statusCode = 200;
	header.statusMessage = "OK";
	// Map keys are lower case, while the field keeps the spelling of the name as written.
	header.headers.fields["content-type"] = _HeaderS::Field{"Content-Type", {Value("text/plain")}};
	header.headers.fields["x-tag"] = _HeaderS::Field{"X-Tag", {Value(1), Value("two")}};
	return header;
}

void expectSample(const HTTPHeader& header) {
	EXPECT_EQ(header.method, "POST");
	EXPECT_EQ(header.authen.username, "admin");
	EXPECT_EQ(header.authen.password, "secret");
	EXPECT_EQ(header.statusCode, 200);
	EXPECT_EQ(header.statusMessage, "OK");
	// A failed ASSERT leaves only this helper, not the test that called it; it still guards the
	// lookup below, which throws if the key is missing.
	ASSERT_EQ(header.headers.fields.size(), 2u);
	const _HeaderS::Field& tag = header.headers.fields.at("x-tag");
	EXPECT_EQ(tag.name, "X-Tag");
	ASSERT_EQ(tag.values.size(), 2u);
	EXPECT_EQ(tag.values[1].toString(""), "two");
}

TEST(HTTPHeader, CopiesAreDeep) {
	HTTPHeader source = sampleHeader();
	HTTPHeader copy(source);
	expectSample(copy);
	// Changing the copy must leave the source with its two values, which a shared field map would
	// not.
	copy.headers.fields.at("x-tag").values.clear();
	EXPECT_EQ(source.headers.fields.at("x-tag").values.size(), 2u);

	HTTPHeader assigned;
	assigned = source;
	expectSample(assigned);
	HTTPHeader& alias = assigned;
	assigned = alias;
	expectSample(assigned);
}

TEST(HTTPHeader, MovesTakeTheFieldsAndEmptyTheSource) {
	HTTPHeader source = sampleHeader();
	HTTPHeader moved(std::move(source));
	expectSample(moved);
	// The move is required to leave the source empty, which is stricter than the standard's
	// general promise of a valid but unspecified state.
	EXPECT_TRUE(source.headers.fields.empty());

	HTTPHeader target;
	target = std::move(moved);
	expectSample(target);
	EXPECT_TRUE(moved.headers.fields.empty());

	_HeaderS fields = sampleHeader().headers;
	_HeaderS& alias = fields;
	// Moving an object onto itself must keep its fields; clearing the target before taking from
	// the source would lose both.
	fields = std::move(alias);
	EXPECT_EQ(fields.fields.size(), 2u);
}

}  // namespace
