/*
 * Tests the client's service from its registration down to the host it keeps alive, and the shared
 * mapping through which a host makes itself known. Services, and the hosts they start, run as
 * child processes of this same executable. Their pids come from report files and from the mapping,
 * and as both appear some time after the call, the tests poll with a time limit. The controller
 * tests select a plain service without a host, while the service role tests get the real one.
 * RolesFixture stops and deletes whatever is still registered when a test ends.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QSettings>
#include <QSharedMemory>

#include "Muralon/ClientBasics.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/MuralonHost.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/ServiceController.h"
#include "Muralon/WatchDog.h"
#include "Plinth/Host.h"
#include "Plinth/StringEx.h"
#include "RolesTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"
#include "os/ServiceManager.h"

using namespace Zelmora::Muralon;
using RolesTest::processAlive;

namespace {

::testing::AssertionResult succeeded(const Public::Plinth::ErrorInfo& result) {
	// An ErrorInfo converts to true when it holds an error, so the negation means success. The
	// conditions further down rely on the same reading.
	if (!result) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "code " << result.errorCode() << ": " << result.errorMessage();
}

// Word `offset` of the host mapping, or -1 when there is none.
// A child of this process started with "/host".
bool hasHostChild() {
	for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
		std::ifstream stat(entry.path() / "stat");
		std::string line;
		// The program name stands in parentheses and may hold blanks and parentheses itself, so
		// the fields are read after the last one: "12 (a) b) S 7" gives state S and parent 7. A
		// process that ends during the walk has no line to read and is skipped.
		if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
		std::istringstream rest(line.substr(line.rfind(')') + 1));
		std::string state;
		int parent = 0;
		// A killed child stays in /proc as a zombie until it is waited for and must not count as a
		// host.
		if (!(rest >> state >> parent) || parent != ::getpid() || state == "Z") continue;
		std::ifstream cmdline(entry.path() / "cmdline");
		std::string argument;
		while (std::getline(cmdline, argument, '\0'))
			if (argument == "/host") return true;
	}
	return false;
}

// Attaches only for the one read: a mapping kept open by the test would itself count as a running
// host.
int64_t hostMappingWord(size_t offset) {
	QSharedMemory mapping;
	setMappingKey(mapping, hostMappingName(clientServiceName()));
	if (!mapping.attach(QSharedMemory::ReadOnly)) return -1;
	int64_t word = readWord(mapping.constData(), offset);
	mapping.detach();
	return word;
}

class RolesFixture : public ::testing::Test {
protected:
	void TearDown() override {
		// Anything still registered is stopped, so that no service outlives the test.
		std::shared_ptr<Zelmora::Os::ServiceManager> manager;
		std::shared_ptr<Zelmora::Os::Service> service;
		// Each step runs only if the one before gave no error; with no registry or no service
		// there is nothing to clean up.
		if (!Zelmora::Os::ServiceManager::open(Zelmora::Os::ServiceAccess::All, manager) &&
			!manager->openService(clientServiceName(), Zelmora::Os::ServiceAccess::All, service)) {
			Zelmora::Os::ServiceStatus status;
			// The result is ignored, since a service that does not run refuses the stop and has to
			// be deleted all the same.
			service->control(Zelmora::Os::ServiceControl_Stop, status);
			service->deleteService();
		}
	}

	std::shared_ptr<ServiceController> newController(const std::string& path) {
		return std::make_shared<ServiceController>(clientServiceName(), Public::Plinth::StringEx::string2wstring(path));
	}

	// Any failure on the way gives an empty text, which no expected path equals. The chain stops
	// at the first error, so manager and service are used only once they are set.
	std::string registeredPath() {
		std::shared_ptr<Zelmora::Os::ServiceManager> manager;
		std::shared_ptr<Zelmora::Os::Service> service;
		Zelmora::Os::ServiceConfig config;
		if (Zelmora::Os::ServiceManager::open(Zelmora::Os::ServiceAccess::Read, manager) ||
			manager->openService(clientServiceName(), Zelmora::Os::ServiceAccess::Read, service) || service->queryConfig(config))
			return std::string();
		return config.binaryPath;
	}

	// Built before SetUp and destroyed after TearDown, so the clean-up above still works on this
	// test's own registry.
	RolesTest::RoleFolders folders;
	std::string self = executablePath();
};

class ServiceControllerTest : public RolesFixture {
protected:
	// The service process inherits this choice. The destructor of RoleFolders clears it again for
	// the next test.
	void SetUp() override { ::setenv("ZL_ROLES_TEST_SERVICE", "plain", 1); }
};

TEST_F(ServiceControllerTest, WithoutAnOpenServiceEveryOperationReportsMinusOne) {
	std::shared_ptr<ServiceController> controller = newController(self);
	EXPECT_EQ(controller->runService().errorCode(), -1);
	EXPECT_EQ(controller->stopService().errorCode(), -1);
	EXPECT_EQ(controller->remove().errorCode(), -1);
	EXPECT_FALSE(controller->isRunning());

	// Opening finds the registry but no service: not a reason to elevate.
	Public::Plinth::ErrorInfo opened = controller->open();
	EXPECT_EQ(Zelmora::Os::serviceFault(opened), Zelmora::Os::ServiceFault::DoesNotExist);
	EXPECT_FALSE(needsElevation(opened));
	// A failed open leaves the controller without a service, so the answer is the same as before
	// it.
	EXPECT_EQ(controller->runService().errorCode(), -1);
}

TEST_F(ServiceControllerTest, CreatesRunsOnceAndStops) {
	std::shared_ptr<ServiceController> controller = newController(self);
	controller->open();
	ASSERT_TRUE(succeeded(controller->create()));
	// The registered path carries quotes around it, which the comparison has to add.
	EXPECT_EQ(registeredPath(), "\"" + self + "\"");

	ASSERT_TRUE(succeeded(controller->runService()));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return controller->isRunning(); }, 10000));
	// The service writes its report before it enters the dispatcher, so the file is there once the
	// service counts as running.
	ASSERT_EQ(folders.reportedPids("service").size(), 1u);
	int servicePid = folders.reportedPids("service").front();

	// Running already: nothing is started.
	EXPECT_TRUE(succeeded(controller->runService()));
	EXPECT_EQ(folders.reportedPids("service").size(), 1u);
	EXPECT_TRUE(processAlive(servicePid));

	EXPECT_TRUE(succeeded(controller->stopService()));
	// The state and the process are two things: the service can be reported as stopped while its
	// process is still ending.
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !controller->isRunning() && !processAlive(servicePid); }, 10000));
	Public::Plinth::ErrorInfo again = controller->stopService();
	EXPECT_TRUE(again.error());
	EXPECT_EQ(Zelmora::Os::serviceFault(again), Zelmora::Os::ServiceFault::NotActive);
}

// Standard error redirected to a file while the object lives; the log writes there.
class StandardErrorFile {
public:
	// Descriptor 2 becomes a copy of the file's descriptor, so fd itself can be closed. dup2 does
	// not pass on O_CLOEXEC, which means that children started meanwhile write to the file as
	// well. The saved copy serves to restore the old target.
	StandardErrorFile() {
		saved_ = ::dup(STDERR_FILENO);
		int fd = ::open(dir_.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (saved_ >= 0 && fd >= 0) ::dup2(fd, STDERR_FILENO);
		if (fd >= 0) ::close(fd);
	}
	~StandardErrorFile() {
		// Without a saved copy nothing was redirected, so there is nothing to put back.
		if (saved_ < 0) return;
		::dup2(saved_, STDERR_FILENO);
		::close(saved_);
	}
	// Polls the file, so the text need not be there yet when the logging call returns.
	bool waitFor(const std::string& text) const {
		return ZlTest::waitUntil(
			[&]() { return ZlTest::readTextFile(dir_.file("stderr.txt")).find(text) != std::string::npos; }, 5000);
	}
	std::string text() const { return ZlTest::readTextFile(dir_.file("stderr.txt")); }

private:
	ZlTest::TempDir dir_{"zl-stderr"};
	int saved_ = -1;
};

TEST_F(ServiceControllerTest, FailuresAreLoggedUnderTheControllersSource) {
	std::shared_ptr<ServiceController> controller = newController(self);
	controller->open();
	ASSERT_TRUE(succeeded(controller->create()));
	// Redirected only now, which keeps the output of open and create out of the file.
	StandardErrorFile errors;
	EXPECT_TRUE(controller->stopService().error()) << "the service does not run";
	// The text is matched word for word, including the source name and the number after the
	// method, so a change to either has to be repeated here.
	EXPECT_TRUE(errors.waitFor("[Src\\Muralon\\ServiceController Zelmora::Muralon::ServiceController::stopService:62] "
							   "stopService() fail"))
		<< errors.text();
}

TEST_F(ServiceControllerTest, InstallKeepsItsOwnPathAndReplacesAnother) {
	// Nothing needs to exist at this path, for the service is registered with it but never started
	// from it.
	std::shared_ptr<ServiceController> other = newController("/opt/elsewhere/Muralon");
	other->open();
	ASSERT_TRUE(succeeded(other->create()));
	ASSERT_EQ(registeredPath(), "\"/opt/elsewhere/Muralon\"");

	std::shared_ptr<ServiceController> controller = newController(self);
	controller->open();
	ASSERT_TRUE(succeeded(controller->install()));
	EXPECT_EQ(registeredPath(), "\"" + self + "\"");

	ASSERT_TRUE(succeeded(controller->runService()));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return controller->isRunning(); }, 10000));
	// The same path: the running service is left alone.
	EXPECT_TRUE(succeeded(controller->install()));
	EXPECT_TRUE(controller->isRunning());
	// Reports stay when their process ends, so a restart would show as a second one.
	EXPECT_EQ(folders.reportedPids("service").size(), 1u);
}

TEST_F(ServiceControllerTest, RemoveStopsAndDeletesTheService) {
	std::shared_ptr<ServiceController> controller = newController(self);
	controller->open();
	ASSERT_TRUE(succeeded(controller->create()));
	ASSERT_TRUE(succeeded(controller->runService()));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return controller->isRunning(); }, 10000));

	EXPECT_TRUE(succeeded(controller->remove()));
	EXPECT_TRUE(ZlTest::waitUntil(
		[&]() {
			// A new controller for each poll asks the registry again, instead of relying on a
			// service that was opened before the removal.
			std::shared_ptr<ServiceController> probe = newController(self);
			return Zelmora::Os::serviceFault(probe->open()) == Zelmora::Os::ServiceFault::DoesNotExist;
		},
		10000));
	// The report outlives the process, so the pid can still be read after the removal.
	int servicePid = folders.reportedPids("service").front();
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(servicePid); }, 10000));
}

class ServiceRoleTest : public RolesFixture {};

TEST_F(ServiceRoleTest, KeepsAHostRunningWhilePausedAndEndsItOnStop) {
	std::shared_ptr<ServiceController> controller = newController(self);
	controller->open();
	ASSERT_TRUE(succeeded(controller->create()));
	ASSERT_TRUE(succeeded(controller->runService()));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return controller->isRunning(); }, 10000));

	int firstHost = 0;
	ASSERT_TRUE(ZlTest::waitUntil(
		[&]() {
			// Both -1, for no mapping, and 0 keep the wait going.
			firstHost = static_cast<int>(hostMappingWord(hostProcessIdOffset));
			return firstHost > 0;
		},
		10000));
	// Entry 0 is the program. at() throws if the host has gone and its command line is empty.
	EXPECT_EQ(RolesTest::commandLineOf(firstHost).at(1), "/host");

	std::shared_ptr<Zelmora::Os::ServiceManager> manager;
	std::shared_ptr<Zelmora::Os::Service> service;
	ASSERT_TRUE(succeeded(Zelmora::Os::ServiceManager::open(Zelmora::Os::ServiceAccess::All, manager)));
	ASSERT_TRUE(succeeded(manager->openService(clientServiceName(), Zelmora::Os::ServiceAccess::All, service)));
	Zelmora::Os::ServiceStatus status;
	ASSERT_TRUE(succeeded(service->control(Zelmora::Os::ServiceControl_Pause, status)));
	EXPECT_EQ(status.state, Zelmora::Os::ServiceState::Paused);

	// Killed outright, the host leaves its segment behind: the watchdog still sees it gone.
	ASSERT_EQ(::kill(firstHost, SIGKILL), 0);
	int secondHost = 0;
	EXPECT_TRUE(ZlTest::waitUntil(
		[&]() {
			secondHost = static_cast<int>(hostMappingWord(hostProcessIdOffset));
			// The segment left behind still holds the first pid, so only a different pid of a
			// living process proves that a new host has started.
			return secondHost > 0 && secondHost != firstHost && processAlive(secondHost);
		},
		10000));
	ASSERT_TRUE(succeeded(service->control(Zelmora::Os::ServiceControl_Continue, status)));
	EXPECT_EQ(status.state, Zelmora::Os::ServiceState::Running);

	ASSERT_TRUE(succeeded(controller->stopService()));
	// Stopping has to end the host too, not just the service that started it.
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(secondHost) && !controller->isRunning(); }, 10000));
}

TEST_F(ServiceRoleTest, AHostIdOfAnotherProgramIsNotKilled) {
	ZlTest::ChildProcess stranger;
	ASSERT_TRUE(stranger.start("sleep", {"30"}));
	ZlTest::ChildProcess holder;
	// The values are the language index and the process id, so the mapping names the sleep process
	// as the host.
	ASSERT_TRUE(holder.start(self, {"--hold-host-mapping", "0", std::to_string(stranger.pid())}));
	// The mapping must exist before the service starts, or its watchdog would find none and launch
	// a host.
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !folders.reportedPids("holding").empty(); }, 10000));

	std::shared_ptr<ServiceController> controller = newController(self);
	controller->open();
	ASSERT_TRUE(succeeded(controller->create()));
	ASSERT_TRUE(succeeded(controller->runService()));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return controller->isRunning(); }, 10000));
	ASSERT_TRUE(succeeded(controller->stopService()));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !controller->isRunning(); }, 10000));

	// The stop found this pid in the mapping, yet a process that is not a host has to survive it.
	EXPECT_TRUE(stranger.running());
	// The held mapping counted as a running host: none was started.
	EXPECT_TRUE(folders.reportedPids("host").empty());
}

class WatchDogTest : public RolesFixture {};

TEST_F(WatchDogTest, StartsAHostWhenTheMappingIsAbsentAndAgainAfterAKill) {
	std::shared_ptr<WatchDog> dog = std::make_shared<WatchDog>(clientServiceName());
	ASSERT_TRUE(succeeded(dog->start()));
	int firstHost = 0;
	ASSERT_TRUE(ZlTest::waitUntil(
		[&]() {
			firstHost = dog->getHostPid();
			return firstHost > 0;
		},
		10000));
	EXPECT_TRUE(processAlive(firstHost));

	ASSERT_EQ(::kill(firstHost, SIGKILL), 0);
	int secondHost = 0;
	EXPECT_TRUE(ZlTest::waitUntil(
		[&]() {
			secondHost = dog->getHostPid();
			return secondHost > 0 && secondHost != firstHost && processAlive(secondHost);
		},
		10000));
	// The watchdog goes before the count, so that it cannot start another host in between.
	dog.reset();
	// One host at a time: every other host that was started gave way at once.
	int alive = 0;
	// Reports of hosts that have ended are still in the folder, hence the check of each pid.
	for (int pid : folders.reportedPids("host")) alive += processAlive(pid) ? 1 : 0;
	EXPECT_EQ(alive, 1);
}

TEST_F(WatchDogTest, AMappingHeldOpenCountsAsARunningHost) {
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(self, {"--hold-host-mapping", "0", "4242"}));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !folders.reportedPids("holding").empty(); }, 10000));

	std::shared_ptr<WatchDog> dog = std::make_shared<WatchDog>(clientServiceName());
	ASSERT_TRUE(succeeded(dog->start()));
	// The answer is the stored word as it stands, not the pid of the process that holds the
	// mapping.
	EXPECT_EQ(dog->getHostPid(), 4242);
	// A probe made here sees the held mapping: a host it launched would already be our
	// child when it returns.
	dog->onPoolTimerProc(0);
	// Looks for the process itself, since a host launched a moment ago may not have written its
	// report yet.
	EXPECT_FALSE(hasHostChild());
	EXPECT_TRUE(folders.reportedPids("host").empty());

	holder.stop(SIGKILL);
	// Once its holder is dead, the mapping no longer counts as a running host, and the watchdog
	// launches one.
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !folders.reportedPids("host").empty(); }, 10000));
}

class HostMappingTest : public RolesFixture {
protected:
	void storeLanguage(unsigned index) {
		std::shared_ptr<QSettings> settings = clientSettings();
		settings->setValue(languageSettingKey, index);
		// Writes the value out at once, so that the host, which may open the settings anew, finds
		// it.
		settings->sync();
	}
};

TEST_F(HostMappingTest, HoldsTheStoredLanguageAndItsProcessIdWhileItRuns) {
	storeLanguage(2);
	// This host runs inside the test process, so the mapping has to show the test's own pid.
	std::shared_ptr<MuralonHost> host = std::make_shared<MuralonHost>(newController(self));
	ASSERT_TRUE(succeeded(host->start()));
	EXPECT_EQ(hostMappingWord(hostLanguageIndexOffset), 2);
	EXPECT_EQ(hostMappingWord(hostProcessIdOffset), ::getpid());
	EXPECT_EQ(host->hostName(), Public::Plinth::Host::getMachineID() + "_muralon");

	ASSERT_TRUE(succeeded(host->stop()));
	EXPECT_FALSE(hostMappingExists(clientServiceName()));
}

TEST_F(HostMappingTest, WithoutAStoredLanguageWordZeroIsZero) {
	std::shared_ptr<MuralonHost> host = std::make_shared<MuralonHost>(newController(self));
	// Creates the mapping alone, without the rest of start().
	ASSERT_TRUE(succeeded(host->createHostMapping()));
	EXPECT_EQ(hostMappingWord(hostLanguageIndexOffset), 0);
	EXPECT_EQ(hostMappingWord(hostProcessIdOffset), ::getpid());
}

TEST_F(HostMappingTest, RewritesAMappingThatAnotherProcessStillHolds) {
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(self, {"--hold-host-mapping", "7", "4242"}));
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !folders.reportedPids("holding").empty(); }, 10000));
	// Makes sure that the holder's values are in place, so that the checks below show a real
	// change: 7 becomes 1 and 4242 becomes this process's pid.
	ASSERT_EQ(hostMappingWord(hostProcessIdOffset), 4242);

	storeLanguage(1);
	std::shared_ptr<MuralonHost> host = std::make_shared<MuralonHost>(newController(self));
	// The segment cannot be created anew while the holder is attached, so the host has to take
	// over the existing one and overwrite both words.
	ASSERT_TRUE(succeeded(host->createHostMapping()));
	EXPECT_EQ(hostMappingWord(hostLanguageIndexOffset), 1);
	EXPECT_EQ(hostMappingWord(hostProcessIdOffset), ::getpid());
}

}  // namespace
