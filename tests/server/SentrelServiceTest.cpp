/*
 * Drives Sentrel through the service registry and checks that it replaces a killed module host as
 * long as the service runs. The fixture registers the copied program; a test starts the service,
 * takes process ids from the shared record, kills the host and waits for the next id. The record
 * is only appended to during a test, so counts and positions in it cover all hosts since the
 * start.
 */
#include "SentrelFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/Wait.h"
#include "os/ServiceManager.h"

namespace {

using ServerTest::numbersAfter;
using ServerTest::processEnded;
using namespace Zelmora::Os;

// Sentrel registered and started through the service registry, as the tray does it.
class SentrelServiceTest : public ServerTest::SentrelTest {
protected:
	void SetUp() override {
		SentrelTest::SetUp();
		// createService takes no environment, so the variables are set in the test process itself,
		// before the manager is opened.
		for (const auto& variable : install_.environment()) setenv(variable.first.c_str(), variable.second.c_str(), 1);
		ASSERT_FALSE(ServiceManager::open(ServiceAccess::All, manager_));
		// The quotes keep the program path one argument even if the folder name holds a blank.
		Public::Plinth::ErrorInfo created =
			manager_->createService("Zelmora Server", "Zelmora Server", "\"" + install_.app() + "/Sentrel\"", service_);
		ASSERT_FALSE(created) << created.errorMessage();
	}

	void TearDown() override {
		SentrelTest::TearDown();
		// The variables are removed, not put back to values they may have had before the test.
		for (const auto& variable : install_.environment()) unsetenv(variable.first.c_str());
	}

	ServiceState state() {
		ServiceStatus status;
		EXPECT_FALSE(service_->queryStatus(status));
		return status.state;
	}

	std::shared_ptr<ServiceManager> manager_;
	std::shared_ptr<Service> service_;
};

TEST_F(SentrelServiceTest, ServiceKeepsTheStandInRunningUntilStopped) {
	Public::Plinth::ErrorInfo started = service_->start();
	ASSERT_FALSE(started) << started.errorMessage();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return state() == ServiceState::Running; }, 5000));
	ServiceStatus status;
	ASSERT_FALSE(service_->queryStatus(status));
	EXPECT_EQ(7u, status.controlsAccepted);
	EXPECT_EQ(9000u, status.waitHintMs);

	int first = standIn(1, 5000);
	ASSERT_GT(first, 0);
	ASSERT_EQ(0, ::kill(first, SIGKILL));
	int second = standIn(2, 5000);
	ASSERT_GT(second, 0);

	// Pause and the others only log; the state stays.
	ASSERT_FALSE(service_->control(ServiceControl_Pause, status));
	EXPECT_EQ(ServiceState::Running, status.state);
	ASSERT_FALSE(service_->control(ServiceControl_Interrogate, status));
	EXPECT_EQ(ServiceState::Running, status.state);

	// Taken before the stop, because the control call writes a new status into the same variable.
	int sentrel = status.processId;
	ASSERT_FALSE(service_->control(ServiceControl_Stop, status));
	EXPECT_EQ(ServiceState::Stopped, status.state);
	EXPECT_EQ(0, status.exitCode);
	EXPECT_TRUE(ZlTest::waitUntil([sentrel] { return processEnded(sentrel); }, 5000)) << "Sentrel ends after the stop";

	ASSERT_EQ(0, ::kill(second, SIGKILL));
	EXPECT_EQ(0, standIn(3, 2500)) << "no watchdog after the stop";
}

TEST_F(SentrelServiceTest, ServiceKeepsTheRealNucleonRunning) {
	ASSERT_TRUE(install_.install(ZL_NUCLEON, "Nucleon"));
	ASSERT_TRUE(install_.install(ZL_FIXTURE_MODULE, "Module_Fixture.so"));
	Public::Plinth::ErrorInfo started = service_->start();
	ASSERT_FALSE(started) << started.errorMessage();

	auto hosts = [&] { return numbersAfter(install_.recordText(), "created pid="); };
	// A host records "created" before "start", so once a start line is there, hosts().at(0) has an
	// entry to return.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return ServerTest::countOf(install_.recordText(), "start\n") >= 1; }, 10000))
		<< install_.recordText();
	int first = hosts().at(0);
	ASSERT_EQ(0, ::kill(first, SIGKILL));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return ServerTest::countOf(install_.recordText(), "start\n") >= 2; }, 10000))
		<< install_.recordText();
	EXPECT_NE(first, hosts().at(1));

	ServiceStatus status;
	ASSERT_FALSE(service_->control(ServiceControl_Stop, status));
	EXPECT_EQ(ServiceState::Stopped, status.state);
}

}  // namespace
