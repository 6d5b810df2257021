// The service registry on a real systemd, driven inside the container by the registry
// tool, with the registry tests' fixture service: units enabled at creation, start and
// systemd's state, pause and continue through the service's own control path, systemd's
// SIGTERM as the stop control, a killed service, deletion; and no rights without root.
#include <gtest/gtest.h>

#include <sstream>

#include "ZlSystemd/SystemdContainer.h"
#include "ZlTestSupport/Wait.h"

namespace {

using ZlTest::ContainerResult;
using ZlTest::SystemdContainer;
using ZlTest::waitUntil;

const std::string tool = "/usr/local/bin/zl-registry-tool";
const std::string fixture = "/usr/local/bin/os_service_fixture";
const std::string fixtureLog = "/run/zl-fixture.log";
// Blanks, '%' and '$' must reach systemd's unit and the service's environment unchanged.
const std::string name = "Probe 100% $HOME";
const std::string unit = "zl-Probe\\x20100\\x25\\x20\\x24HOME.service";
// ServiceFault values.
const int faultNone = 0, faultDoesNotExist = 2, faultExists = 3, faultAlreadyRunning = 5, faultNotActive = 6;

struct Reply {
	int fault = -1;
	std::string text;
	int value(const std::string& key) const {
		std::istringstream words(text);
		std::string word;
		while (words >> word)
			if (word.compare(0, key.size() + 1, key + "=") == 0) return std::atoi(word.c_str() + key.size() + 1);
		return -1;
	}
};

class Registry : public ::testing::Test {
protected:
	void SetUp() override {
		ZL_BOOT_CONTAINER_OR_SKIP(container, std::string());
		ASSERT_TRUE(container.copyIn(ZL_REGISTRY_TOOL, tool, 0755)) << container.error();
		ASSERT_TRUE(container.copyIn(ZL_SERVICE_FIXTURE, fixture, 0755)) << container.error();
	}

	Reply call(const std::vector<std::string>& arguments) {
		std::vector<std::string> command = {tool};
		command.insert(command.end(), arguments.begin(), arguments.end());
		ContainerResult result = container.exec(command, 60000);
		Reply reply;
		reply.fault = result.exitCode;
		reply.text = result.output;
		return reply;
	}

	std::string systemdShow(const std::string& property) {
		std::string value = container.exec({"systemctl", "show", "-p", property, "--value", unit}).output;
		while (!value.empty() && value.back() == '\n') value.pop_back();
		return value;
	}

	SystemdContainer container;
};

TEST_F(Registry, ServiceLifecycleOnSystemd) {
	// Accepts stop, pause and continue, shutdown.
	std::string binaryPath = "\"" + fixture + "\" service " + fixtureLog + " 7 normal";
	Reply created = call({"create", name, binaryPath});
	ASSERT_EQ(created.fault, faultNone) << created.text;
	EXPECT_EQ(container.exec({"systemctl", "is-enabled", unit}).output, "enabled\n");
	EXPECT_EQ(call({"create", name, binaryPath}).fault, faultExists);
	Reply config = call({"config", name});
	EXPECT_NE(config.text.find("path=" + binaryPath + " display=" + name), std::string::npos) << config.text;
	Reply stopped = call({"status", name});
	EXPECT_EQ(stopped.value("state"), 1) << stopped.text;
	EXPECT_EQ(call({"control", name, "1"}).fault, faultNotActive);

	Reply started = call({"start", name});
	ASSERT_EQ(started.fault, faultNone) << started.text << container.exec({"journalctl", "--no-pager", "-u", unit}).output;
	EXPECT_EQ(call({"start", name}).fault, faultAlreadyRunning);
	Reply running = call({"status", name});
	EXPECT_EQ(running.value("state"), 4) << running.text;
	EXPECT_EQ(std::to_string(running.value("pid")), systemdShow("MainPID"));
	EXPECT_EQ(container.unitState(unit), "active");
	std::string log = container.readFile(fixtureLog);
	EXPECT_NE(log.find(" env=" + name + " cwd=/ "), std::string::npos) << log;

	// Pause and continue are the service's own: systemd keeps it active meanwhile.
	Reply paused = call({"control", name, "2"});
	EXPECT_EQ(paused.fault, faultNone) << paused.text;
	EXPECT_EQ(paused.value("state"), 7);
	EXPECT_EQ(call({"status", name}).value("state"), 7);
	EXPECT_EQ(container.unitState(unit), "active");
	EXPECT_EQ(call({"control", name, "3"}).value("state"), 4);

	// systemd's stop reaches the handler as the stop control.
	ASSERT_EQ(container.exec({"systemctl", "stop", unit}).exitCode, 0);
	log = container.readFile(fixtureLog);
	EXPECT_NE(log.find("control 1\n"), std::string::npos) << log;
	EXPECT_NE(log.find("run returned 0\n"), std::string::npos) << log;
	EXPECT_EQ(systemdShow("Result"), "success");
	Reply after = call({"status", name});
	EXPECT_EQ(after.value("state"), 1) << after.text;
	EXPECT_EQ(after.value("exit"), 0);

	// A service killed by hand reads stopped, with the exit code of an aborted process.
	ASSERT_EQ(call({"start", name}).fault, faultNone);
	ASSERT_EQ(container.exec({"kill", "-9", systemdShow("MainPID")}).exitCode, 0);
	ASSERT_TRUE(waitUntil([this] { return call({"status", name}).value("state") == 1; }, 10000, 20));
	EXPECT_EQ(call({"status", name}).value("exit"), 1067);

	// The registry's own stop control: through systemd too.
	ASSERT_EQ(call({"start", name}).fault, faultNone);
	Reply stop = call({"control", name, "1"});
	EXPECT_EQ(stop.fault, faultNone) << stop.text;
	EXPECT_TRUE(waitUntil([this] { return container.unitState(unit) == "inactive"; }, 10000, 20));

	Reply deleted = call({"delete", name});
	EXPECT_EQ(deleted.fault, faultNone) << deleted.text;
	EXPECT_FALSE(container.fileExists("/etc/systemd/system/" + unit));
	EXPECT_EQ(call({"status", name}).fault, faultDoesNotExist);
}

TEST_F(Registry, DeletedWhileRunningItRunsOnUntilStopped) {
	ASSERT_EQ(call({"create", name, "\"" + fixture + "\" service " + fixtureLog + " 7 normal"}).fault, faultNone);
	ASSERT_EQ(call({"start", name}).fault, faultNone);
	ASSERT_EQ(call({"delete", name}).fault, faultNone);
	EXPECT_EQ(container.unitState(unit), "active");
	// As on a registry where the service is marked for deletion: not created again yet.
	EXPECT_EQ(call({"create", name, "\"/bin/true\""}).fault, 4);
	EXPECT_EQ(call({"control", name, "1"}).fault, faultDoesNotExist);
	ASSERT_EQ(container.exec({"systemctl", "stop", unit}).exitCode, 0);
	EXPECT_EQ(call({"create", name, "\"" + fixture + "\" service " + fixtureLog + " 7 normal"}).fault, faultNone);
}

TEST_F(Registry, TheMachinesShutdownIsTheStopControlAndTheBootStartsItAgain) {
	// In /var/log: /run does not outlive the reboot.
	const std::string log = "/var/log/zl-fixture.log";
	ASSERT_EQ(call({"create", name, "\"" + fixture + "\" service " + log + " 7 normal"}).fault, faultNone);
	ASSERT_EQ(call({"start", name}).fault, faultNone);
	ASSERT_TRUE(container.reboot()) << container.error() << "\n" << container.consoleTail();
	std::string seen = container.readFile(log);
	size_t stop = seen.find("control 1\nrun returned 0\n");
	EXPECT_NE(stop, std::string::npos) << seen;
	EXPECT_NE(seen.find("main ", stop), std::string::npos) << "not started at boot:\n" << seen;
	EXPECT_EQ(call({"status", name}).value("state"), 4);
}

TEST_F(Registry, WithoutRootNothingChanges) {
	ASSERT_EQ(call({"create", name, "\"" + fixture + "\" service " + fixtureLog + " 7 normal"}).fault, faultNone);
	// The fixture's own check, as the account nobody: every full-rights operation is denied.
	ContainerResult denied = container.exec({fixture, "denied", name});
	EXPECT_EQ(denied.exitCode, 0) << denied.output;
	EXPECT_EQ(container.unitState(unit), "inactive");
}

// The stand-in registry's own tests, run on this systemd machine as the suite runs them:
// they pass there and leave no unit behind.
TEST(StandInRegistry, ItsTestsKeepOffTheMachinesSystemd) {
	SystemdContainer container;
	ZL_BOOT_CONTAINER_OR_SKIP(container, std::string());
	// At the same paths: the tests know their fixture service by its path in the build tree.
	ASSERT_TRUE(container.copyIn(ZL_STANDIN_TESTS, ZL_STANDIN_TESTS, 0755)) << container.error();
	ASSERT_TRUE(container.copyIn(ZL_SERVICE_FIXTURE, ZL_SERVICE_FIXTURE, 0755)) << container.error();
	ContainerResult ran = container.exec({"env", "ZL_SERVICE_REGISTRY=stand-in", ZL_STANDIN_TESTS}, 240000);
	EXPECT_EQ(ran.exitCode, 0) << ran.output;
	ContainerResult units = container.shell("ls /etc/systemd/system | grep '^zl-' || true");
	EXPECT_EQ(units.output, "");
}

}  // namespace
