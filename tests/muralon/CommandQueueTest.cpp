/*
 * Checks the way of a wall command from the message queue's threads to the GUI thread.
 * onMQControlCmd returns nothing for a command it queues; the command runs once the test processes
 * events, and its answer reaches the RecordingConnection under the request's subject. Restores
 * that stand next to each other in the queue shrink to the last one, yet each request is answered.
 * The tests therefore queue from worker threads, process events until the expected number of
 * replies is there, and then compare order, codes and the count of layout changes.
 */
#include <atomic>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppTestFixture.h"
#include "Protocol/ZLPacket.h"

using namespace Zelmora::Protocol;
using namespace WidgetTest;

namespace {

class CommandQueueTest : public AppTestFixture {
public:
	// The base SetUp comes first because container() needs the app it creates. Connecting
	// afterwards also keeps the fixture's own resizing out of layoutChanges.
	void SetUp() override {
		AppTestFixture::SetUp();
		connection = std::make_shared<RecordingConnection>();
		QObject::connect(container(), &_PlayWindowContainer_OpenGL::signalPlayWindowLayoutChanged,
						 [this]() { ++layoutChanges; });
	}

	// A restore of a view with panes of cameras 1..count.
	ZLProtoVideoCommand restoreOf(int count) {
		ZLProtoMuralonWindowInfos view;
		for (int i = 1; i <= count; ++i) {
			ZLProtoClientViewNode node;
			node.node.source = liveSource(i);
			// The id names the restore as well as the pane: "pane-3-1" is the first pane of
			// restoreOf(3), so a pane left on the wall tells which restore ran.
			node.paneId = "pane-" + std::to_string(count) + "-" + std::to_string(i);
			view.viewInfo.detail.nodes.push_back(node);
		}
		return command(202, &view);
	}

	// Hands requests in as the message queue does: from a thread of its own.
	void receive(const std::vector<std::pair<ZLProtoVideoCommand, std::string>>& commands) {
		std::thread worker([&] {
			for (const auto& item : commands) {
				std::shared_ptr<Zelmora::MQ::Message> response = app->onMQControlCmd(request(item.first, item.second, connection));
				EXPECT_FALSE(response) << "answered later";
			}
		});
		// The GUI thread waits here without processing events, so the whole list is queued before
		// the first command runs. The tests of shrinking depend on that.
		worker.join();
	}

	std::vector<std::string> subjects() {
		std::vector<std::string> result;
		for (const RecordingConnection::Reply& reply : connection->replies()) result.push_back(reply.replySubject);
		return result;
	}

	std::shared_ptr<RecordingConnection> connection;
	int layoutChanges = 0;
};

TEST_F(CommandQueueTest, ABodyThatIsNoWallCommandIsRefusedAtOnce) {
	// A valid packet, but no wall command. It must be refused just like text that is no JSON, with
	// -301 in the direct response.
	ZLProtoScreenControl other;
	for (const Public::Plinth::SharedBuffer& body :
		 {Public::Plinth::SharedBuffer(std::string("not json")), Public::Plinth::SharedBuffer(ZLPacket::serializeAsString(&other))}) {
		std::shared_ptr<Zelmora::MQ::Message> response = app->onMQControlCmd(request(body, "bad", connection));
		ASSERT_TRUE(response);
		EXPECT_EQ(response->errorInfo().errorCode(), -301);
		EXPECT_EQ(response->body().length(), 0u);
	}
	// Gives a command queued by mistake time to run and answer before the checks.
	processFor(100);
	EXPECT_TRUE(connection->replies().empty()) << "nothing was queued";
	EXPECT_EQ(layoutChanges, 0);
}

TEST_F(CommandQueueTest, AdjacentRestoresShrinkToTheLast) {
	receive({{restoreOf(1), "a"}, {restoreOf(2), "b"}, {restoreOf(3), "c"}});
	ASSERT_TRUE(processUntil([&] { return connection->replies().size() == 3; }));
	EXPECT_EQ(layoutChanges, 1) << "one restore ran";
	ASSERT_EQ(panes().size(), 3);
	EXPECT_EQ(panes()[0]->windowPaneId(), "pane-3-1");
	// The executed request is answered first, the ones it replaced after it, all with 0.
	EXPECT_EQ(subjects(), (std::vector<std::string>{"c", "a", "b"}));
	for (const RecordingConnection::Reply& reply : connection->replies()) EXPECT_EQ(reply.result.errorCode(), 0);
}

TEST_F(CommandQueueTest, OnlyAdjacentRestoresShrink) {
	ZLProtoMuralonLivePlayInfos live;
	live.sources = {liveSource(9)};
	receive({{restoreOf(1), "a"}, {command(200, &live), "b"}, {restoreOf(2), "c"}});
	ASSERT_TRUE(processUntil([&] { return connection->replies().size() == 3; }));
	EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b", "c"}));
	// One change for each command. The live command between the restores keeps them apart, and the
	// last restore leaves its two panes.
	EXPECT_EQ(layoutChanges, 3);
	ASSERT_EQ(panes().size(), 2);
	EXPECT_EQ(panes()[1]->windowPaneId(), "pane-2-2");
}

TEST_F(CommandQueueTest, ARepliedCommandCarriesItsResultAndReply) {
	ZLProtoScreenControl noBody;
	// Three outcomes in one batch: a reply with a body, an unknown number, and a body of the wrong
	// type. The replies are then read by index, in the order of sending.
	receive({{command(201, nullptr), "state"}, {command(208, nullptr), "unknown"}, {command(30, &noBody, "x"), "zoom"}});
	ASSERT_TRUE(processUntil([&] { return connection->replies().size() == 3; }));
	std::vector<RecordingConnection::Reply> replies = connection->replies();
	EXPECT_EQ(replies[0].result.errorCode(), 0);
	ZLProtoMuralonWindowInfos state;
	EXPECT_TRUE(ZLPacket::parseFromBytes(replies[0].body, &state, true));
	EXPECT_EQ(replies[1].result.errorCode(), -1);
	EXPECT_EQ(replies[1].body.length(), 0u);
	EXPECT_EQ(replies[2].result.errorCode(), -1) << "the body is no zoom";
}

TEST_F(CommandQueueTest, CommandsFromSeveralThreadsRunInEachThreadsOrder) {
	const int threads = 4;
	const int perThread = 40;
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; ++t) {
		workers.emplace_back([&, t] {
			for (int i = 0; i < perThread; ++i) {
				// Even indexes send 201 and expect 0, odd ones send the unknown 208 and expect -1.
				// Neither is a restore, so none is merged and all 4 * 40 = 160 are answered one by
				// one.
				ZLProtoVideoCommand next = command(i % 2 == 0 ? 201 : 208, nullptr);
				EXPECT_FALSE(app->onMQControlCmd(request(next, std::to_string(t) + ":" + std::to_string(i), connection)));
			}
		});
	}
	// The GUI thread drains while the workers still add.
	processFor(50);
	for (std::thread& worker : workers) worker.join();
	ASSERT_TRUE(processUntil([&] { return connection->replies().size() == threads * perThread; }));
	std::vector<std::vector<int>> order(threads);
	for (const RecordingConnection::Reply& reply : connection->replies()) {
		// A subject such as "2:17" means thread 2, command 17.
		int t = std::stoi(reply.replySubject.substr(0, reply.replySubject.find(':')));
		int i = std::stoi(reply.replySubject.substr(reply.replySubject.find(':') + 1));
		order[t].push_back(i);
		EXPECT_EQ(reply.result.errorCode(), i % 2 == 0 ? 0 : -1);
	}
	for (int t = 0; t < threads; ++t) {
		ASSERT_EQ(order[t].size(), static_cast<size_t>(perThread));
		// How the threads interleave is open, so just the sequence within each thread is compared.
		for (int i = 0; i < perThread; ++i) EXPECT_EQ(order[t][i], i) << "thread " << t;
	}
}

TEST_F(CommandQueueTest, RestoresQueuedFromSeveralThreadsShrinkToTheLastQueued) {
	const int threads = 4;
	const int perThread = 25;
	std::mutex order;
	std::string lastQueued;
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; ++t) {
		workers.emplace_back([&, t] {
			for (int i = 0; i < perThread; ++i) {
				std::string subject = std::to_string(t) + ":" + std::to_string(i);
				// Serialised here only to know which restore came last.
				std::lock_guard<std::mutex> lock(order);
				// Queueing and noting the subject share one lock. Otherwise another thread could
				// queue in between and lastQueued would name the wrong restore. The pane count
				// varies from 1 to 3: thread 2, command 3 gives 1 + 5 % 3 = 3.
				app->onMQControlCmd(request(restoreOf(1 + (t + i) % 3), subject, connection));
				lastQueued = subject;
			}
		});
	}
	// No events are processed before the join, so all 100 restores are adjacent and exactly one
	// layout change may follow.
	for (std::thread& worker : workers) worker.join();
	ASSERT_TRUE(processUntil([&] { return connection->replies().size() == threads * perThread; }));
	EXPECT_EQ(layoutChanges, 1);
	EXPECT_EQ(connection->replies().front().replySubject, lastQueued) << "the one executed is answered first";
	for (const RecordingConnection::Reply& reply : connection->replies()) EXPECT_EQ(reply.result.errorCode(), 0);
}

TEST_F(CommandQueueTest, ACommandWhoseConnectionIsGoneStillRuns) {
	ZLProtoMuralonLivePlayInfos live;
	live.sources = {liveSource(1), liveSource(2)};
	std::thread worker([&] {
		EXPECT_FALSE(app->onMQControlCmd(request(command(200, &live), "gone", nullptr)));
	});
	worker.join();
	// With no connection there is no reply to wait for; the two panes are the sign that the
	// command ran.
	EXPECT_TRUE(processUntil([&] { return panes().size() == 2; }));
}

}  // namespace
