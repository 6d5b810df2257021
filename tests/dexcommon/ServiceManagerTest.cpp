// The login of the client library against a real broker and the simulated server:
// results on the GUI thread for every attempt, retries, wall details and their changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "../kvosdk/SdkTestSupport.h"
#include "DexCommon/ServiceManager.h"
#include "KvoSDK/KvoSdkTopics.h"
#include "KvoSDK/kvoSystem.h"
#include "ZLMQ/Connection.h"
#include "ZlTestSupport/TempDir.h"

using Public::Plinth::ErrorInfo;
using Zelmora::Protocol::ZLProtoLoginResponse;
using Zelmora::Protocol::ZLProtoMuralonDetails;

namespace {

// Receives the details signal through a queued connection, as the display does.
class DetailsReceiver : public QObject {
public:
	std::vector<ZLProtoMuralonDetails> received;
	// Once false it stays false, so a single delivery on a wrong thread is still visible at the
	// end.
	bool onMainThread = true;
	void onChanged(ZLProtoMuralonDetails details) {
		onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
		received.push_back(details);
	}
};

// Starts a broker with the simulated server and a manager in the display role for each test.
// Results and wall details arrive only while events are processed, so the tests wait with runUntil
// rather than sleeping.
class ServiceManagerTest : public ::testing::Test {
protected:
	void SetUp() override {
		// Set before the manager is created, so that anything it writes below the client folder
		// lands in the temporary one.
		setenv("ZL_CLIENT_DIR", folder.path().c_str(), 1);
		static int argc = 1;
		static char name[] = "ServiceManagerTest";
		static char* argv[] = {name, nullptr};
		application.reset(new QCoreApplication(argc, argv));
		ASSERT_TRUE(central.start()) << central.nats.error();
		manager.reset(new ServiceManager());
		// Short enough for several attempts to fit into the time limits of the tests.
		manager->setRetryIntervalMs(300);
		manager->initSdkSource(Zelmora::MQ::KvoProtoZLMQRoleType_Display, "screen-A");
		// The receiver lives on the test's thread. With an automatic connection, a signal emitted
		// on another thread is queued to this one.
		QObject::connect(manager.get(), &ServiceManager::signalMuralonChanged, &receiver, &DetailsReceiver::onChanged,
						 Qt::AutoConnection);
	}
	void TearDown() override {
		// The manager is released and destroyed before the application, as its callbacks ask the
		// application for its thread and need its event loop.
		manager->releaseSdkSource();
		manager.reset();
		application.reset();
		unsetenv("ZL_CLIENT_DIR");
	}

	ServiceManager::LoginCallback recorder() {
		return ServiceManager::LoginCallback([this](const ErrorInfo& result, const ZLProtoLoginResponse&) {
			results.push_back(result.errorCode());
			resultsOnMainThread = resultsOnMainThread && QThread::currentThread() == application->thread();
			// Called after the result is stored, so a test's own handler already sees it in the
			// list. The handler may run a nested event loop, which brings further results in here
			// before the first call returns.
			if (onResult) onResult(result);
		});
	}
	// Use this once at the start of a test: the check at its end requires that no result has been
	// recorded yet.
	void login(const std::string& password, int port) {
		manager->doLoginService("127.0.0.1", port, SdkTest::testUser, password, "", ServiceManager::OpenSystemType_Muralon,
								recorder(), &tag);
		// Never called inside doLoginService.
		EXPECT_TRUE(results.empty());
	}
	template <typename Predicate>
	bool runUntil(Predicate done, int timeoutMs) {
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		// The condition is tested before the deadline, so a condition that became true during a
		// long processing step still counts. The short sleep keeps the loop from spinning, because
		// processEvents returns at once when nothing is pending.
		while (!done()) {
			if (std::chrono::steady_clock::now() >= deadline) return false;
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return true;
	}
	size_t count(int code) const {
		size_t n = 0;
		for (int r : results) n += r == code ? 1 : 0;
		return n;
	}

	ZlTest::TempDir folder{"servicemanager"};
	std::unique_ptr<QCoreApplication> application;
	SdkTest::CentralServer central;
	std::unique_ptr<ServiceManager> manager;
	DetailsReceiver receiver;
	// Its address goes along with the login call, so it has to live as long as the fixture.
	KvoCommunicate tag;
	std::vector<int> results;
	bool resultsOnMainThread = true;
	std::function<void(const ErrorInfo&)> onResult;
};

}  // namespace

TEST_F(ServiceManagerTest, LoginSucceedsAndDeliversTheWallDetailsOnTheGuiThread) {
	login(SdkTest::testPassword, central.nats.port());
	// The system exists at once, before any answer.
	ASSERT_TRUE(manager->getSystemObject());
	ASSERT_TRUE(runUntil([&] { return !results.empty() && !receiver.received.empty(); }, 10000));
	// Exactly one result with code 0, which means success; a second report for the same login
	// would fail here.
	EXPECT_EQ(results, std::vector<int>{0});
	EXPECT_TRUE(resultsOnMainThread);
	EXPECT_TRUE(receiver.onMainThread);
	ASSERT_EQ(receiver.received[0].details.size(), 1u);
	EXPECT_EQ(receiver.received[0].details[0].info.text1, "Lobby");
	EXPECT_TRUE(manager->isLoggedIn());
}

TEST_F(ServiceManagerTest, DispatcherTakesASubscriptionBeforeTheConnectionIsUp) {
	login(SdkTest::testPassword, central.nats.port());
	// The system object is handed out through a general interface; the cast gives access to the
	// dispatcher.
	auto manager2 = std::dynamic_pointer_cast<Zelmora::Kvo::ISystemManager>(manager->getSystemObject());
	ASSERT_TRUE(manager2);
	std::shared_ptr<Zelmora::MQ::ZLDispatcher> dispatcher;
	// A false result means no error, so the dispatcher is filled in although the login is still
	// under way.
	ASSERT_FALSE(manager2->getDispatcher(dispatcher));
	std::atomic<int> served{0};
	dispatcher->subscribe(
		"topic_muralon_controlcmd", this,
		Zelmora::MQ::ZLDispatcher::RequestHandler([&](const std::shared_ptr<Zelmora::MQ::Message>& request) {
			++served;
			// The default error object stands for success, and the answer carries no body.
			return request->buildResponse(ErrorInfo(), nullptr);
		}),
		Zelmora::MQ::ZLDispatcher::NotifyHandler());
	// Waits for the login result first; the subscription above was made before it.
	ASSERT_TRUE(runUntil([&] { return !results.empty(); }, 10000));
	std::atomic<int> answered{0};
	// The request is repeated until one is answered, because the subscription may not have reached
	// the broker when the first one is sent.
	ASSERT_TRUE(runUntil(
		[&] {
			if (answered > 0) return true;
			auto connection = central.connection->connection();
			if (connection)
				connection->pushMessageRequestTo(Zelmora::MQ::Address(Zelmora::MQ::KvoProtoZLMQRoleType_Display, "screen-A"),
												 "topic_muralon_controlcmd", nullptr, nullptr,
												 Zelmora::MQ::ZLProtoMessageLevel_Normal,
												 [&](const std::shared_ptr<Zelmora::MQ::Message>& response) {
													 if (!response->errorInfo()) ++answered;
												 },
												 1000);
			// Gives each request up to 1200 ms before the outer loop sends another, within 8
			// seconds in all.
			return runUntil([&] { return answered > 0; }, 1200);
		},
		8000));
	// Several requests may have been served before an answer was counted, so the number is only a
	// lower bound.
	EXPECT_GE(served, 1);
	// The handler refers to local variables of this test and must be removed before they go out of
	// scope. The pointer is the same owner that was given to subscribe.
	dispatcher->unsubcribe(this);
}

TEST_F(ServiceManagerTest, WrongPasswordIsReportedAndRetried) {
	login("not-the-password", central.nats.port());
	// One refusal would only show the report; the second shows that the login was tried again.
	ASSERT_TRUE(runUntil([&] { return count(Zelmora::Kvo::Topics::loginRefused) >= 2; }, 10000));
	EXPECT_EQ(count(0), 0u);
	EXPECT_TRUE(resultsOnMainThread);
	EXPECT_TRUE(receiver.received.empty());
	// What the server records must not contain the password, not even a wrong one.
	for (const auto& entry : central.server->received())
		EXPECT_EQ(entry.summary.find("not-the-password"), std::string::npos) << "a password was recorded";
}

TEST_F(ServiceManagerTest, BrokerDownThenUpFailsFirstAndSucceedsOnceBackEvenInsideANestedLoop) {
	// The port is read while the broker runs, since the login is started after it has been
	// stopped.
	int port = central.nats.port();
	ASSERT_TRUE(central.nats.stop());
	bool nested = false;
	bool successInsideNestedLoop = false;
	onResult = [&](const ErrorInfo& result) {
		// Any result that comes while the inner loop runs takes this branch, so only the first
		// failure opens a loop.
		if (nested) {
			if (!result) successInsideNestedLoop = true;
			return;
		}
		if (!result) return;
		// The first failure opens a modal loop, as the offline dialog does; the broker
		// comes back meanwhile and the login goes on.
		nested = true;
		ASSERT_TRUE(central.nats.restart());
		QEventLoop loop;
		QTimer poll;
		// The loop is left by polling the flag, because the callback that sets it runs inside that
		// same loop.
		QObject::connect(&poll, &QTimer::timeout, [&] {
			if (successInsideNestedLoop) loop.quit();
		});
		poll.start(10);
		// Upper limit for the inner loop. The outer wait cannot check its own deadline while this
		// loop runs.
		QTimer::singleShot(15000, &loop, &QEventLoop::quit);
		loop.exec();
	};
	login(SdkTest::testPassword, port);
	ASSERT_TRUE(runUntil([&] { return successInsideNestedLoop; }, 20000));
	ASSERT_GE(results.size(), 2u);
	// The number of failures before the success depends on timing, so only the first and the last
	// result are fixed.
	EXPECT_NE(results.front(), 0);
	EXPECT_EQ(results.back(), 0);
}

TEST_F(ServiceManagerTest, LostConnectionIsReportedAndTheLoginComesBack) {
	login(SdkTest::testPassword, central.nats.port());
	// Both must have arrived before the broker stops, so that the next result can only concern the
	// lost connection.
	ASSERT_TRUE(runUntil([&] { return count(0) == 1 && receiver.received.size() == 1; }, 10000));
	ASSERT_TRUE(central.nats.stop());
	ASSERT_TRUE(runUntil([&] { return results.size() >= 2; }, 10000));
	EXPECT_NE(results[1], 0);
	ASSERT_TRUE(central.nats.restart());
	// No new login call is made here; the second success has to come from the manager's own
	// retries.
	ASSERT_TRUE(runUntil([&] { return count(0) == 2; }, 20000));
	// Each successful login delivers the details again.
	ASSERT_TRUE(runUntil([&] { return receiver.received.size() >= 2; }, 10000));
}

// Wall details refused after a login are asked for again; when the server restarted
// behind the live link and no longer knows the login, that is reported and a new
// login with the details follows.
TEST_F(ServiceManagerTest, RefusedWallDetailsAreAskedAgainAndAForgottenLoginIsRenewed) {
	std::atomic<int> refused{0};
	// Only its address is used, as the key under which the handler is subscribed and later
	// removed.
	int owner = 0;
	central.connection->subscribe(
		Zelmora::Kvo::Topics::muralonDetails, &owner,
		Zelmora::MQ::ZLDispatcher::RequestHandler([&](const std::shared_ptr<Zelmora::MQ::Message>& request) {
			++refused;
			return request->buildResponse(ErrorInfo(Zelmora::Kvo::Topics::notFound, "not ready"), nullptr);
		}),
		Zelmora::MQ::ZLDispatcher::NotifyHandler());
	login(SdkTest::testPassword, central.nats.port());
	ASSERT_TRUE(runUntil([&] { return refused >= 2; }, 10000)) << "a refused request was not made again";
	// Refused details are not reported as a login result; the list still holds the one success.
	EXPECT_EQ(results, std::vector<int>{0});
	// The simulator starts serving afresh: it forgets who logged in.
	ASSERT_FALSE(central.server->attach(central.connection));
	central.connection->unsubcribe(&owner);
	ASSERT_TRUE(runUntil([&] { return receiver.received.size() == 1; }, 10000));
	EXPECT_EQ(receiver.received[0].details[0].info.text1, "Lobby");
	// The expected course is success, then the forgotten login, then success again. Other attempts
	// may lie between, so only the second and the last result are compared.
	ASSERT_GE(results.size(), 3u);
	EXPECT_EQ(results[1], Zelmora::Kvo::Topics::notLoggedIn);
	EXPECT_EQ(results.back(), 0);
	EXPECT_TRUE(manager->isLoggedIn());
}

TEST_F(ServiceManagerTest, ChangedWallIsDeliveredAgain) {
	login(SdkTest::testPassword, central.nats.port());
	ASSERT_TRUE(runUntil([&] { return receiver.received.size() == 1; }, 10000));
	// A copy is changed and handed back, so the server learns of the new text only through
	// updateWall.
	CentralSimSdk::Scenario::Wall wall = central.scenario.walls[0];
	wall.detail.info.text1 = "Lobby, rearranged";
	central.server->updateWall(wall);
	// No request is made by the test; the change alone must bring a second delivery.
	ASSERT_TRUE(runUntil([&] { return receiver.received.size() == 2; }, 10000));
	EXPECT_EQ(receiver.received[1].details[0].info.text1, "Lobby, rearranged");
	EXPECT_TRUE(receiver.onMainThread);
}

TEST_F(ServiceManagerTest, NothingArrivesAfterRelease) {
	login("not-the-password", central.nats.port());
	ASSERT_TRUE(runUntil([&] { return !results.empty(); }, 10000));
	// TearDown releases once more, so releasing twice has to be harmless.
	manager->releaseSdkSource();
	EXPECT_FALSE(manager->getSystemObject());
	size_t before = results.size();
	// The condition is never true, so this processes events for the full 700 ms. That is longer
	// than two retry intervals of 300 ms, so a retry still running would add a result.
	runUntil([] { return false; }, 700);
	EXPECT_EQ(results.size(), before);
}

TEST_F(ServiceManagerTest, LoginWithoutSdkSourceIsReportedThroughTheCallback) {
	manager->releaseSdkSource();
	// Called directly rather than through the helper, which drops the return value. The error is
	// returned at once and also delivered later through the callback, so a caller that watches
	// only one of the two still learns of it.
	ErrorInfo immediate = manager->doLoginService("127.0.0.1", central.nats.port(), SdkTest::testUser,
												  SdkTest::testPassword, "", ServiceManager::OpenSystemType_Muralon,
												  recorder(), &tag);
	EXPECT_TRUE(immediate.error());
	EXPECT_TRUE(results.empty());
	ASSERT_TRUE(runUntil([&] { return results.size() == 1; }, 5000));
	EXPECT_NE(results[0], 0);
}
