/*
 * Drives the service registry through real processes: tests register command lines that run the
 * fixture program, then start, control and delete those services and compare the reported status
 * with what the fixture wrote to its log. ServiceRegistryTest holds the manager, the private
 * folder and the names to clean up, and the parametrised suites derive from it to get the same
 * set-up for each case. Registry calls return an ErrorInfo that tests true on failure, so
 * EXPECT_FALSE means success and serviceFault gives the reason to compare. Service states change
 * in another process, which is why many checks poll instead of reading once.
 */
#include "os/ServiceManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Plinth/RuntimeFolder.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

using namespace Zelmora::Os;
using Public::Plinth::ErrorInfo;

namespace {

// The build must define this macro as a string literal, since a start failure case below also
// joins it to other literals.
const std::string fixture = ZL_SERVICE_FIXTURE;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Only the program is quoted. The log path goes in bare, so it must hold no blanks: the fixture
// accepts exactly four arguments in service mode.
std::string fixtureImage(const std::string& log, uint32_t accepted, const std::string& behaviour = "normal") {
	return quoted(fixture) + " service " + log + " " + std::to_string(accepted) + " " + behaviour;
}

std::string faultText(const ErrorInfo& error) {
	return std::to_string(static_cast<int>(serviceFault(error))) + " " + error.errorMessage();
}

// Ended, also while the adopting init has not reaped it yet.
bool processEnded(int pid) {
	std::string stat = ZlTest::readTextFile("/proc/" + std::to_string(pid) + "/stat");
	// The program name stands in parentheses and may itself hold blanks or ')', so the last ')' is
	// the one that ends it. The state letter follows two places on, as S in "12 (a) b) S 1".
	size_t close = stat.rfind(')');
	// Text without a ')' counts as ended, which covers a process whose stat file yields nothing. Z
	// is a zombie, X a dead process.
	return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

uint64_t ownStartTime() {
	std::string stat = ZlTest::readTextFile("/proc/self/stat");
	std::istringstream fields(stat.substr(stat.rfind(')') + 2));
	std::string field;
	// Field 22 of stat is the start time in clock ticks. The pid and the name, fields 1 and 2, are
	// already cut off, so the first read gives field 3 and the twentieth gives field 22.
	for (int i = 3; i <= 22; ++i) fields >> field;
	return std::strtoull(field.c_str(), nullptr, 10);
}

// Every test gets its own registry and runtime folder; services it leaves running are killed.
class ServiceRegistryTest : public ::testing::Test {
protected:
	// The environment is set before the manager opens, so that registry and runtime files land in
	// this test's folder. Mode 0755 lets the helper that runs as another account reach them.
	void SetUp() override {
		ASSERT_FALSE(root_.path().empty());
		::chmod(root_.path().c_str(), 0755);
		setenv("ZL_STATE_DIR", root_.file("state").c_str(), 1);
		setenv("ZL_RUNTIME_DIR", root_.file("run").c_str(), 1);
		ASSERT_FALSE(ServiceManager::open(ServiceAccess::All, manager_));
	}

	// Every service process this test started (they log their ids) has ended before the
	// folders go; a stopped one ends by itself, a running one is killed.
	void TearDown() override {
		for (const std::string& name : names_) {
			std::shared_ptr<Service> service;
			ServiceStatus status;
			// A pid of 0 must never get to kill, which would then signal the test's own process
			// group. A name whose service was deleted or never created fails to open and is passed
			// over.
			if (!manager_->openService(name, ServiceAccess::Read, service) && !service->queryStatus(status) &&
				status.processId > 0)
				::kill(status.processId, SIGKILL);
		}
		std::string text = logText();
		// Finds each service process in the log, also those the registry no longer knows. The 5
		// skips the length of " pid=", so " pid=417 " gives 417.
		for (size_t at = text.find(" pid="); at != std::string::npos; at = text.find(" pid=", at + 1)) {
			int pid = std::atoi(text.c_str() + at + 5);
			if (pid <= 0) continue;
			auto gone = [pid] { return processEnded(pid); };
			// A stopped service gets three seconds to end by itself before it is killed. One
			// killed above passes at once when it is gone.
			if (!ZlTest::waitUntil(gone, 3000)) ::kill(pid, SIGKILL);
			EXPECT_TRUE(ZlTest::waitUntil(gone, 5000)) << "service process " << pid << " still runs";
		}
		// Variables belong to the whole test process, so they are taken back for the next test.
		unsetenv("ZL_STATE_DIR");
		unsetenv("ZL_RUNTIME_DIR");
	}

	std::shared_ptr<Service> create(const std::string& name, const std::string& image) {
		std::shared_ptr<Service> service;
		ErrorInfo created = manager_->createService(name, name + " display", image, service);
		EXPECT_FALSE(created) << faultText(created);
		// The name is noted even if creation failed, which TearDown tolerates. Callers must check
		// the returned pointer before they use it.
		names_.push_back(name);
		return service;
	}

	static ServiceState state(const std::shared_ptr<Service>& service, ServiceStatus* full = nullptr) {
		ServiceStatus status;
		ErrorInfo queried = service->queryStatus(status);
		EXPECT_FALSE(queried) << faultText(queried);
		// The copy comes from the same query as the returned state, so both describe one moment.
		// If the query fails, the test is marked failed and the caller gets whatever the status
		// then holds.
		if (full != nullptr) *full = status;
		return status.state;
	}

	// The condition runs in this process but the state changes in the service's, so it is queried
	// again until it matches or five seconds pass.
	static bool reaches(const std::shared_ptr<Service>& service, ServiceState wanted) {
		return ZlTest::waitUntil([&] { return state(service) == wanted; }, 5000);
	}

	std::shared_ptr<Service> startRunning(const std::string& name, uint32_t accepted) {
		std::shared_ptr<Service> service = create(name, fixtureImage(log(), accepted));
		if (!service) return service;
		ErrorInfo started = service->start();
		EXPECT_FALSE(started) << faultText(started);
		// A start that succeeded does not promise Running yet: the fixture reports that from its
		// main, after it has registered its handler. The service is returned even if the wait
		// fails, and only a failed creation gives null.
		EXPECT_TRUE(reaches(service, ServiceState::Running));
		return service;
	}

	std::string log() const { return root_.file("service.log"); }
	std::string logText() const { return ZlTest::readTextFile(log()); }

	// Declared first and so destroyed last: the folder outlives the manager that works in it.
	ZlTest::TempDir root_{"zlservice"};
	std::shared_ptr<ServiceManager> manager_;
	std::vector<std::string> names_;
};

// Follows one service through its whole life, with a second handle standing in for another
// program.
TEST_F(ServiceRegistryTest, LifecycleFromCreateToDelete) {
	std::string image = fixtureImage(log(), ServiceAccept_Stop);
	std::shared_ptr<Service> service = create("Zelmora Server", image);
	ASSERT_TRUE(service);

	ServiceConfig config;
	ASSERT_FALSE(service->queryConfig(config));
	EXPECT_EQ(image, config.binaryPath);
	EXPECT_EQ("Zelmora Server display", config.displayName);
	EXPECT_EQ(ServiceState::Stopped, state(service));

	ErrorInfo started = service->start();
	ASSERT_FALSE(started) << faultText(started);
	ASSERT_TRUE(reaches(service, ServiceState::Running));
	ServiceStatus status;
	state(service, &status);
	EXPECT_GT(status.processId, 0);
	EXPECT_EQ(ServiceAccept_Stop, status.controlsAccepted);
	// The fixture passes "fixture" to the dispatcher, yet both its first argument and the
	// environment must carry the registered name. It must also have been started in the root
	// directory.
	EXPECT_NE(std::string::npos, logText().find("main Zelmora Server env=Zelmora Server cwd=/ session=")) << logText();
	// The closing blank keeps session 12 from matching session=123.
	EXPECT_EQ(std::string::npos, logText().find(" session=" + std::to_string(::getsid(0)) + " "))
		<< "the service runs in a session of its own: " << logText();

	EXPECT_EQ(ServiceFault::AlreadyRunning, serviceFault(service->start()));

	// Another handle, as another program would open it, sees the same service.
	std::shared_ptr<Service> other;
	ASSERT_FALSE(manager_->openService("zelmora server", ServiceAccess::All, other));
	// The lookup ignored the case, and the handle gives back the spelling used at creation.
	EXPECT_EQ("Zelmora Server", other->name());
	ServiceStatus afterStop;
	// The control call hands back the status after the handler has acted, so Stopped and 41 (40
	// plus control 1) are expected without polling.
	ErrorInfo stopped = other->control(ServiceControl_Stop, afterStop);
	ASSERT_FALSE(stopped) << faultText(stopped);
	EXPECT_EQ(ServiceState::Stopped, afterStop.state);
	EXPECT_EQ(41, afterStop.serviceExitCode);
	// Kept apart because a later query sets status.processId back to 0.
	int pid = status.processId;
	// The handler reports Stopped while its process is still alive, so the end of the process and
	// the last log line have to be waited for.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return processEnded(pid); }, 5000)) << "the service process ends after Stopped";
	EXPECT_TRUE(ZlTest::waitUntil([&] { return logText().find("run returned 0") != std::string::npos; }, 5000)) << logText();

	state(service, &status);
	EXPECT_EQ(ServiceState::Stopped, status.state);
	// The exit code outlasts the process: 41 still reads back though no process id is left.
	EXPECT_EQ(41, status.serviceExitCode);
	EXPECT_EQ(0, status.processId);
	EXPECT_EQ(ServiceFault::NotActive, serviceFault(service->control(ServiceControl_Stop, status)));

	ASSERT_FALSE(service->deleteService());
	std::shared_ptr<Service> gone;
	EXPECT_EQ(ServiceFault::DoesNotExist, serviceFault(manager_->openService("Zelmora Server", ServiceAccess::Read, gone)));
	// A handle that was open before the deletion stays usable, but its calls now answer
	// DoesNotExist.
	EXPECT_EQ(ServiceFault::DoesNotExist, serviceFault(service->queryConfig(config)));
}

// One control sent to a running fixture. "accepted" is the mask the fixture announces; the fields
// from "fault" on are what must come of it.
struct ControlCase {
	std::string name;
	uint32_t accepted;
	uint32_t control;
	ServiceFault fault;
	ServiceState stateAfter;
	bool reachesHandler;
	int serviceExitCode;
};

class ServiceControlTest : public ServiceRegistryTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ServiceControlTest, ControlReachesTheHandlerWhenAccepted) {
	const ControlCase& c = GetParam();
	std::shared_ptr<Service> service = startRunning("control test", c.accepted);
	ASSERT_TRUE(service);
	ServiceStatus status;
	ErrorInfo result = service->control(c.control, status);
	EXPECT_EQ(c.fault, serviceFault(result)) << faultText(result);
	// A refused control must fill in the status too: StopNotAccepted expects Running and exit code
	// 0 here.
	EXPECT_EQ(c.stateAfter, status.state);
	EXPECT_EQ(c.serviceExitCode, status.serviceExitCode);
	// The handler logs the number before it does anything else, so the line shows whether the
	// control arrived. The service's own name, "control test", cannot match because a digit must
	// follow the blank.
	EXPECT_EQ(c.reachesHandler, logText().find("control " + std::to_string(c.control)) != std::string::npos) << logText();
	// A separate query has to agree with the status that the control call returned.
	EXPECT_EQ(c.stateAfter, state(service));
}

const uint32_t allControls = ServiceAccept_Stop | ServiceAccept_PauseContinue | ServiceAccept_Shutdown;

// The mask decides for Stop, Shutdown and Pause. Interrogate and the code 200 reach the handler
// even with an empty mask, while 100 is refused even with everything accepted. The exit codes 41
// and 45 are the fixture's 40 plus the control number.
INSTANTIATE_TEST_SUITE_P(
	Controls, ServiceControlTest,
	::testing::Values(
		ControlCase{"StopAccepted", ServiceAccept_Stop, ServiceControl_Stop, ServiceFault::None, ServiceState::Stopped, true, 41},
		ControlCase{"StopNotAccepted", ServiceAccept_Shutdown, ServiceControl_Stop, ServiceFault::ControlNotAccepted,
					ServiceState::Running, false, 0},
		ControlCase{"ShutdownAccepted", allControls, ServiceControl_Shutdown, ServiceFault::None, ServiceState::Stopped, true, 45},
		ControlCase{"PauseAccepted", allControls, ServiceControl_Pause, ServiceFault::None, ServiceState::Paused, true, 0},
		ControlCase{"PauseNotAccepted", ServiceAccept_Stop, ServiceControl_Pause, ServiceFault::ControlNotAccepted,
					ServiceState::Running, false, 0},
		ControlCase{"InterrogateAlwaysAccepted", 0, ServiceControl_Interrogate, ServiceFault::None, ServiceState::Running, true, 0},
		ControlCase{"OwnControlCode", 0, 200, ServiceFault::None, ServiceState::Running, true, 0},
		ControlCase{"UnknownControlCode", allControls, 100, ServiceFault::ControlNotAccepted, ServiceState::Running, false, 0}),
	[](const ::testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

TEST_F(ServiceRegistryTest, KilledServiceReadsStoppedAndStartsAgain) {
	std::shared_ptr<Service> service = startRunning("killed", ServiceAccept_Stop);
	ASSERT_TRUE(service);
	ServiceStatus status;
	state(service, &status);
	ASSERT_GT(status.processId, 0);
	// SIGKILL leaves the fixture no chance to report Stopped, so the registry has to find out by
	// itself that the process is gone.
	ASSERT_EQ(0, ::kill(status.processId, SIGKILL));

	ASSERT_TRUE(reaches(service, ServiceState::Stopped));
	state(service, &status);
	// The abnormal end shows in exitCode; serviceExitCode is the field a service fills in itself.
	EXPECT_EQ(serviceProcessAbortedExitCode, status.exitCode);
	EXPECT_EQ(ServiceFault::NotActive, serviceFault(service->control(ServiceControl_Stop, status)));

	// The socket and status it left behind do not stand in the way.
	ErrorInfo again = service->start();
	ASSERT_FALSE(again) << faultText(again);
	ASSERT_TRUE(reaches(service, ServiceState::Running));
	ErrorInfo stopped = service->control(ServiceControl_Stop, status);
	EXPECT_FALSE(stopped) << faultText(stopped);
	EXPECT_EQ(ServiceState::Stopped, status.state);
}

TEST_F(ServiceRegistryTest, DeleteWhileRunningWaitsForTheStop) {
	std::shared_ptr<Service> service = startRunning("deleted", ServiceAccept_Stop);
	ASSERT_TRUE(service);
	// Deleting a running service succeeds but only marks it. Until it stops, the name stays taken
	// and further changes are refused.
	ASSERT_FALSE(service->deleteService());
	EXPECT_EQ(ServiceFault::MarkedForDelete, serviceFault(service->deleteService()));
	EXPECT_EQ(ServiceFault::MarkedForDelete, serviceFault(service->changeConfig("\"/bin/true\"", "")));
	std::shared_ptr<Service> again;
	EXPECT_EQ(ServiceFault::MarkedForDelete,
			  serviceFault(manager_->createService("deleted", "deleted", fixtureImage(log(), 1), again)));
	ServiceConfig config;
	EXPECT_FALSE(service->queryConfig(config)) << "the record stays while the service runs";

	ServiceStatus status;
	ASSERT_FALSE(service->control(ServiceControl_Stop, status));
	std::shared_ptr<Service> reopened;
	// The record goes some time after the stop, so this polls until the name is unknown. Only then
	// can the same name be created again.
	EXPECT_TRUE(ZlTest::waitUntil(
		[&] { return serviceFault(manager_->openService("deleted", ServiceAccess::Read, reopened)) == ServiceFault::DoesNotExist; },
		5000));
	ErrorInfo created = manager_->createService("deleted", "deleted", fixtureImage(log(), 1), again);
	EXPECT_FALSE(created) << faultText(created);
}

// A nativeError of 0 means that it is not checked. The image may hold the word LOG in place of the
// log path, which is not known until the test has its folder.
struct StartFailureCase {
	std::string name;
	std::string image;
	ServiceFault fault;
	int nativeError;
};

class ServiceStartFailureTest : public ServiceRegistryTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(ServiceStartFailureTest, StartReportsWhyAndLeavesTheServiceStopped) {
	const StartFailureCase& c = GetParam();
	std::string image = c.image;
	size_t log = image.find("LOG");
	// Three is the length of "LOG". The local variable hides the method of the same name, hence
	// this->log().
	if (log != std::string::npos) image.replace(log, 3, this->log());
	std::shared_ptr<Service> service = create("failing", image);
	ASSERT_TRUE(service);
	ErrorInfo started = service->start();
	EXPECT_EQ(c.fault, serviceFault(started)) << faultText(started);
	if (c.nativeError != 0) {
		EXPECT_EQ(c.nativeError, started.nativeError());
	}
	// A failed start must not leave a half-started state behind.
	EXPECT_EQ(ServiceState::Stopped, state(service));
}

// Creation accepts all these images, so the command line is judged only at the start. A missing
// program passes on the errno; a relative path and an open quote give StartFailed. The last two
// programs do run, but end without reaching the dispatcher.
INSTANTIATE_TEST_SUITE_P(
	Start, ServiceStartFailureTest,
	::testing::Values(StartFailureCase{"MissingProgram", "\"/nonexistent/zl-service\"", ServiceFault::Other, ENOENT},
					  StartFailureCase{"RelativePath", "\"bin/true\"", ServiceFault::StartFailed, 0},
					  StartFailureCase{"UnclosedQuote", "\"/bin/true", ServiceFault::StartFailed, 0},
					  StartFailureCase{"EndsBeforeItsDispatcher", "\"" ZL_SERVICE_FIXTURE "\" service LOG 1 exit-early",
									   ServiceFault::StartFailed, 0},
					  StartFailureCase{"NotAServiceProgram", "\"/bin/true\"", ServiceFault::StartFailed, 0}),
	[](const ::testing::TestParamInfo<StartFailureCase>& info) { return info.param.name; });

TEST_F(ServiceRegistryTest, MainWithoutHandlerEndsTheDispatcher) {
	std::shared_ptr<Service> service = create("no handler", fixtureImage(log(), 1, "no-handler"));
	ASSERT_TRUE(service);
	ErrorInfo started = service->start();
	// The start itself succeeds, because the dispatcher ran and called the main function. That
	// main returns without registering a handler, which ends the dispatcher with the fault Other.
	ASSERT_FALSE(started) << faultText(started);
	ASSERT_TRUE(reaches(service, ServiceState::Stopped));
	ServiceStatus status;
	state(service, &status);
	// Nothing ever reported Stopped, so the end counts as aborted, as it does for a killed
	// service.
	EXPECT_EQ(serviceProcessAbortedExitCode, status.exitCode);
	EXPECT_TRUE(ZlTest::waitUntil(
		[&] { return logText().find("run returned " + std::to_string(static_cast<int>(ServiceFault::Other))) != std::string::npos; },
		5000)) << logText();
}

// The last three strings go to createService as they are; "name" only labels the case.
struct NameCase {
	std::string name;
	std::string serviceName;
	std::string displayName;
	std::string binaryPath;
};

class ServiceNameTest : public ServiceRegistryTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ServiceNameTest, RegistryRefusesWhatItCannotHold) {
	const NameCase& c = GetParam();
	std::shared_ptr<Service> service;
	EXPECT_EQ(ServiceFault::InvalidArgument,
			  serviceFault(manager_->createService(c.serviceName, c.displayName, c.binaryPath, service)));
	// A refusal must not hand out a service object.
	EXPECT_FALSE(service);
}

// The line breaks come with text shaped like a record entry, such as deleted=1, which must not get
// into the registry as an entry of its own. Empty names and paths, both kinds of slash and a name
// of 257 characters are refused as well.
INSTANTIATE_TEST_SUITE_P(Names, ServiceNameTest,
						 ::testing::Values(NameCase{"EmptyName", "", "d", "\"/bin/true\""},
										   NameCase{"Slash", "a/b", "d", "\"/bin/true\""},
										   NameCase{"Backslash", "a\\b", "d", "\"/bin/true\""},
										   NameCase{"NewlineInName", "a\nb", "d", "\"/bin/true\""},
										   NameCase{"TooLong", std::string(257, 'n'), "d", "\"/bin/true\""},
										   NameCase{"NewlineInDisplayName", "a", "d\nbinaryPath=/x", "\"/bin/true\""},
										   NameCase{"NewlineInPath", "a", "d", "\"/bin/true\"\ndeleted=1"},
										   NameCase{"EmptyPath", "a", "d", ""}),
						 [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(ServiceRegistryTest, NamesIgnoreCaseAndConfigurationChanges) {
	std::shared_ptr<Service> service = create("Case Test", "\"/bin/true\"");
	ASSERT_TRUE(service);
	std::shared_ptr<Service> duplicate;
	EXPECT_EQ(ServiceFault::Exists, serviceFault(manager_->createService("CASE test", "x", "\"/bin/true\"", duplicate)));

	// An empty argument leaves that setting as it was: here the display name stays, and in the
	// next change the path does.
	ASSERT_FALSE(service->changeConfig("\"/usr/bin/true\" -x", ""));
	ServiceConfig config;
	ASSERT_FALSE(service->queryConfig(config));
	EXPECT_EQ("\"/usr/bin/true\" -x", config.binaryPath);
	EXPECT_EQ("Case Test display", config.displayName);
	ASSERT_FALSE(service->changeConfig("", "New Name"));
	ASSERT_FALSE(service->queryConfig(config));
	EXPECT_EQ("\"/usr/bin/true\" -x", config.binaryPath);
	EXPECT_EQ("New Name", config.displayName);

	std::shared_ptr<Service> unnamed;
	ASSERT_FALSE(manager_->createService("no display name", "", "\"/bin/true\"", unnamed));
	ASSERT_FALSE(unnamed->queryConfig(config));
	// Without a display name the service name is shown instead.
	EXPECT_EQ("no display name", config.displayName);
}

TEST_F(ServiceRegistryTest, ReadAccessCannotChangeAnything) {
	create("read only", fixtureImage(log(), 1));
	std::shared_ptr<ServiceManager> reader;
	ASSERT_FALSE(ServiceManager::open(ServiceAccess::Read, reader));
	std::shared_ptr<Service> service;
	// This process may write the registry files itself, so the refusals below come from the access
	// the handle was opened with.
	ASSERT_FALSE(reader->openService("read only", ServiceAccess::Read, service));
	ServiceStatus status;
	EXPECT_EQ(ServiceFault::AccessDenied, serviceFault(service->start()));
	EXPECT_EQ(ServiceFault::AccessDenied, serviceFault(service->deleteService()));
	// The service is not running, yet the answer is AccessDenied and not NotActive: the access is
	// checked first.
	EXPECT_EQ(ServiceFault::AccessDenied, serviceFault(service->control(ServiceControl_Interrogate, status)));
	std::shared_ptr<Service> created;
	EXPECT_EQ(ServiceFault::AccessDenied, serviceFault(reader->createService("x", "x", "\"/bin/true\"", created)));
	EXPECT_EQ(ServiceState::Stopped, state(service));
}

// Root passes every permission check, so the refusals are checked by a helper that
// drops to the account "nobody"; a plain user gets a registry folder it may not write.
TEST_F(ServiceRegistryTest, AnotherAccountGetsAccessDenied) {
	create("guarded", fixtureImage(log(), 1));
	std::string state = root_.file("state");
	bool plainUser = ::geteuid() != 0;
	if (plainUser) {
		// A plain user cannot switch accounts, so the folder loses its write permission for the
		// owner as well.
		ASSERT_EQ(0, ::chmod(state.c_str(), 0555));
	}
	int exitCode = ZlTest::runProgram(fixture, {"denied", "guarded"}, 10000);
	// Restored before the result is checked, so that the folder can be cleaned up whatever the
	// outcome.
	if (plainUser) ::chmod(state.c_str(), 0755);
	EXPECT_EQ(0, exitCode) << "the helper's exit code names the first check that failed (see ServiceFixture.cpp)";
}

TEST_F(ServiceRegistryTest, StatusOfAnotherAccountIsNotBelieved) {
	if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
	std::shared_ptr<Service> service = create("spoofed", fixtureImage(log(), ServiceAccept_Stop));
	ASSERT_TRUE(service);
	// Must be the very path the registry reads for this service, or the planted file would go
	// unnoticed and the test would prove nothing.
	std::string statusFile =
		root_.file("run") + "/service-" + Public::Plinth::runtimeFileName("spoofed") + ".status";
	// Root's runtime folder admits no other account; one shared like /tmp must not help either.
	ASSERT_EQ(0, ::chmod(root_.file("run").c_str(), 01777));
	// The claimed process is this test itself, with its true start time. Pid and time therefore
	// fit a live process, and what gives the file away is its owner.
	ASSERT_EQ(0, ZlTest::runProgram(fixture,
									{"spoof-status", statusFile, std::to_string(::getpid()), std::to_string(ownStartTime())},
									10000));
	// Makes sure that the planted file is really there before its claim is found to be ignored.
	ASSERT_FALSE(ZlTest::readTextFile(statusFile).empty());
	EXPECT_EQ(ServiceState::Stopped, state(service));

	// The foreign file must not keep the real service from starting and reporting its own status.
	ErrorInfo started = service->start();
	ASSERT_FALSE(started) << faultText(started);
	EXPECT_TRUE(reaches(service, ServiceState::Running));
}

TEST_F(ServiceRegistryTest, RootIgnoresARecordOfAnotherAccount) {
	if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
	ASSERT_TRUE(create("planted", fixtureImage(log(), ServiceAccept_Stop)));
	std::string record = root_.file("state") + "/" + Public::Plinth::runtimeFileName("planted") + ".service";
	// Only the owner changes; the content stays the valid record that was just created.
	ASSERT_EQ(0, ::chown(record.c_str(), 65534, 65534));
	std::shared_ptr<ServiceManager> manager;
	ASSERT_FALSE(ServiceManager::open(ServiceAccess::All, manager));
	std::shared_ptr<Service> service;
	ErrorInfo opened = manager->openService("planted", ServiceAccess::All, service);
	EXPECT_EQ(ServiceFault::DoesNotExist, serviceFault(opened)) << faultText(opened);
	// With the owner put back, the same manager finds the service again, so the record was passed
	// over and not removed.
	ASSERT_EQ(0, ::chown(record.c_str(), 0, 0));
	EXPECT_FALSE(manager->openService("planted", ServiceAccess::All, service));
}

TEST(ServiceDispatcherTest, RefusesToRunOutsideTheServiceLayer) {
	const char* saved = std::getenv("ZL_SERVICE_NAME");
	// Copied, because the pointer from getenv need not stay valid once the variable is changed.
	// Afterwards "saved" only tells whether there was a value.
	std::string restore = saved != nullptr ? saved : "";
	unsetenv("ZL_SERVICE_NAME");
	bool mainCalled = false;
	ErrorInfo result = ServiceDispatcher::run(
		"x", ServiceDispatcher::ServiceMain([&mainCalled](const std::vector<std::string>&) { mainCalled = true; }));
	EXPECT_EQ(ServiceFault::NotStartedAsService, serviceFault(result));
	EXPECT_FALSE(mainCalled);
	ServiceStatusHandle handle = ServiceDispatcher::registerControlHandler("x", ServiceDispatcher::ControlHandler());
	// The failed registration gives an empty handle, and reporting through it is refused without a
	// crash.
	EXPECT_FALSE(handle);
	EXPECT_EQ(ServiceFault::InvalidArgument, serviceFault(ServiceDispatcher::setServiceStatus(handle, ServiceStatus())));
	if (saved != nullptr) {
		setenv("ZL_SERVICE_NAME", restore.c_str(), 1);
	}
}

}  // namespace
