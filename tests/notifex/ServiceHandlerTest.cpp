/*
 * Exercises ServiceHandler against a service registry that belongs to the test alone. A service
 * gets there either through the handler or directly through registerWith, and the tests then read
 * back its state and its configured path. The states seen here are 0 for not registered, 1 for
 * stopped and 4 for running. The log of the fake Sentrel shows whether a start or a stop really
 * reached the process.
 */
#include "ServiceHandler.h"

#include "NotifexEnvironment.h"
#include "Plinth/File.h"
#include "Plinth/StringEx.h"
#include "ZlTestSupport/Wait.h"
#include "os/ServiceManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

using namespace Public::Plinth;
using namespace Zelmora::Os;

namespace {

class ServiceHandlerTest : public ::testing::Test {
protected:
	// Environment variables outlive a test within one process, so the "fail" mode set by one test
	// is cleared here before the next one starts a service.
	void SetUp() override {
		::setenv("NOTIFEX_FAKE_SENTREL_LOG", environment_.file("sentrel.log").c_str(), 1);
		::unsetenv("NOTIFEX_FAKE_SENTREL");
	}

	// Registers the server's service directly, as an older install would have.
	void registerWith(const std::string& binaryPath) {
		std::shared_ptr<ServiceManager> manager;
		// A failed ASSERT leaves this helper only; the calling test carries on.
		ASSERT_FALSE(ServiceManager::open(ServiceAccess::All, manager).error());
		std::shared_ptr<Service> service;
		// Uses the name the handler itself computes, so the handler takes the service for its own.
		std::string name = StringEx::wstring2string(ServiceHandler::serviceName());
		ASSERT_FALSE(manager->createService(name, name, binaryPath, service).error());
	}
	std::string sentrelLog() { return ZlTest::readTextFile(environment_.file("sentrel.log")); }
	// The quotes are part of the registered value. In spite of its name, getExcutableFileFullPath
	// is used as a folder here, with the file name appended.
	std::string expectedImagePath() { return "\"" + File::getExcutableFileFullPath() + "/Sentrel\""; }

	NotifexEnvironment environment_;
};

}  // namespace

TEST_F(ServiceHandlerTest, NamesTheServiceAfterTheProduct) {
	EXPECT_EQ(ServiceHandler::serviceName(), L"Notifex Test Server");
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler().imagePath()), expectedImagePath());
}

TEST_F(ServiceHandlerTest, UnregisteredServiceIsInstalledByEnsure) {
	EXPECT_EQ(ServiceHandler::state(), 0);
	EXPECT_TRUE(ServiceHandler::configuredPath().empty());
	ServiceHandler handler;
	EXPECT_TRUE(handler.ensureInstalled());
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), expectedImagePath());
	EXPECT_EQ(ServiceHandler::state(), 1);
	// Already right: nothing changes.
	EXPECT_TRUE(handler.ensureInstalled());
}

TEST_F(ServiceHandlerTest, ServiceOfAnotherPathIsRegisteredAgain) {
	registerWith("\"/opt/old place/Sentrel\"");
	EXPECT_EQ(ServiceHandler::configuredPath(), L"\"/opt/old place/Sentrel\"");
	ServiceHandler handler;
	EXPECT_TRUE(handler.ensureInstalled());
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), expectedImagePath());
}

TEST_F(ServiceHandlerTest, PathOnlyDifferingInCaseIsRegisteredAgain) {
	std::string path = expectedImagePath();
	// The path ends in Sentrel and a quote, 8 characters; replacing 7 of them from size - 8
	// changes the name and keeps the closing quote.
	path.replace(path.size() - 8, 7, "SENTREL");
	registerWith(path);
	ServiceHandler handler;
	EXPECT_TRUE(handler.ensureInstalled());
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), expectedImagePath());
}

TEST_F(ServiceHandlerTest, LongRegisteredPathIsReadWhole) {
	// 2 + 400 + 9 = 411 characters, well beyond the Win32 MAX_PATH of 260.
	std::string path = "\"/" + std::string(400, 'd') + "/Sentrel\"";
	registerWith(path);
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), path);
}

TEST_F(ServiceHandlerTest, StartsAndStopsWaitingForTheState) {
	ServiceHandler handler;
	// Start registers a missing service first.
	ASSERT_TRUE(handler.start());
	// Read without polling, because start returns only after the service has reached the running
	// state.
	EXPECT_EQ(ServiceHandler::state(), 4);
	EXPECT_NE(sentrelLog().find("main"), std::string::npos);
	// A running service is not started again, a stopped one not stopped again.
	EXPECT_FALSE(handler.start());
	ASSERT_TRUE(ServiceHandler::stop());
	EXPECT_EQ(ServiceHandler::state(), 1);
	EXPECT_NE(sentrelLog().find("control 1"), std::string::npos);
	EXPECT_FALSE(ServiceHandler::stop());
}

TEST_F(ServiceHandlerTest, StartOfServiceThatStopsAgainFailsWithoutHanging) {
	::setenv("NOTIFEX_FAKE_SENTREL", "fail", 1);
	ServiceHandler handler;
	auto begin = std::chrono::steady_clock::now();
	EXPECT_FALSE(handler.start());
	EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
	// The failed start may return before the service is back at stopped, so this state is waited
	// for.
	EXPECT_TRUE(ZlTest::waitUntil([] { return ServiceHandler::state() == 1; }, 5000));
}

TEST_F(ServiceHandlerTest, UninstallStopsARunningServiceAndDeletesIt) {
	ServiceHandler handler;
	ASSERT_TRUE(handler.start());
	// uninstall may return while the service is still stopping, which is why the log and the state
	// are both polled.
	EXPECT_TRUE(ServiceHandler::uninstall());
	EXPECT_TRUE(ZlTest::waitUntil([this] { return sentrelLog().find("control 1") != std::string::npos; }, 5000));
	// Deleted once it has stopped.
	EXPECT_TRUE(ZlTest::waitUntil([] { return ServiceHandler::state() == 0; }, 5000));
	EXPECT_TRUE(ServiceHandler::configuredPath().empty());
	EXPECT_FALSE(ServiceHandler::uninstall());
}
