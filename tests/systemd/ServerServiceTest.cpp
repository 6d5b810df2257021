// The server's service on a real systemd, through the programs' own commands: Notifex
// registers it, systemd starts it at boot, Sentrel keeps Nucleon running, the tray's
// Stop (its menu handler, clicked through the tray helper's NOTIFEX_TEST_MENU_CHOICE hook)
// is reported as it ended, "/uninstall" removes the unit.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "ZlSystemd/SystemdContainer.h"
#include "ZlTestSupport/Wait.h"

namespace {

using ZlTest::ContainerResult;
using ZlTest::SystemdContainer;
using ZlTest::waitUntil;

// systemd writes a blank in a unit name as \x20, so the service "Zelmora Server" has this unit.
// The doubled backslash is C++ quoting: the string holds one, and it reaches systemctl intact
// because exec passes arguments without a shell.
const std::string unit = "zl-Zelmora\\x20Server.service";
const std::string unitFile = "/etc/systemd/system/" + unit;
const std::string programs = std::string(SystemdContainer::installPrefix()) + "/bin";
const std::string trayHelper = programs + "/notifex_tray_helper";
const std::string trayEvents = "/run/zl-tray-events";
// KvoPallet's menu id of "Stop Service".
const int menuStop = 2;

class ServerService : public ::testing::Test {
protected:
	// A skip or failure inside the macro returns from SetUp, and gtest then does not run the test
	// body. Each test gets a fixture of its own, so a registered unit or a drop-in never carries
	// over to the next test.
	void SetUp() override {
		ZL_BOOT_CONTAINER_OR_SKIP(container, ZL_BUILD_DIR);
		ASSERT_TRUE(container.copyIn(ZL_TRAY_HELPER, trayHelper, 0755)) << container.error();
	}

	// Runs a program of the installation in the background, as a transient unit of its own.
	void startInBackground(const std::string& name, const std::vector<std::string>& environment,
						   const std::vector<std::string>& command) {
		// Without --wait, systemd-run returns once the unit is started, so exit code 0 says
		// nothing about how far the program got; callers poll for its effects. --collect unloads
		// the unit even after a failure, which frees its name.
		std::vector<std::string> args = {"systemd-run", "--quiet", "--collect", "--unit=" + name, "-p",
										 "WorkingDirectory=/", "-E", "QT_QPA_PLATFORM=offscreen"};
		for (const std::string& variable : environment) {
			args.push_back("-E");
			args.push_back(variable);
		}
		// The command must come last: systemd-run takes the first word that is not an option as
		// the program and the rest as its arguments.
		args.insert(args.end(), command.begin(), command.end());
		ContainerResult started = container.exec(args);
		ASSERT_EQ(started.exitCode, 0) << started.output;
	}

	// The tray registers the service when it comes up.
	void registerWithTheTray() {
		startInBackground("zl-notifex", {}, {programs + "/Notifex"});
		ASSERT_TRUE(waitUntil([this] { return container.fileExists(unitFile); }, 30000, 20))
			<< container.exec({"journalctl", "--no-pager", "-n", "50"}).output;
		// The unit file can be there before the unit is enabled, so this is a second wait. The
		// tray is stopped only after both, as ending it earlier could cut the registration short.
		ASSERT_TRUE(waitUntil([this] { return container.exec({"systemctl", "is-enabled", unit}).output == "enabled\n"; }, 10000, 20));
		container.exec({"systemctl", "stop", "zl-notifex"});
	}

	// pids holds the result of the last poll, so it is empty after a timeout.
	bool waitForNucleon(int timeoutMs, std::vector<int>& pids) {
		return waitUntil(
			[&] {
				pids = container.pidOf("Nucleon");
				return !pids.empty();
			},
			timeoutMs, 10);
	}

	// The tray helper comes up, then its icon is right-clicked and the menu's Stop chosen.
	void clickStopInTheTray() {
		startInBackground("zl-tray", {"NOTIFEX_TEST_EVENTS=" + trayEvents, "NOTIFEX_TEST_MENU_CHOICE=" + std::to_string(menuStop)},
						  {trayHelper});
		// The click comes from a second run of the helper, so the first must have added its icon
		// before it.
		ASSERT_TRUE(waitUntil([this] { return container.readFile(trayEvents).find("icon add") != std::string::npos; }, 30000, 20))
			<< container.readFile(trayEvents);
		ContainerResult clicked = container.exec({trayHelper, "--right-click"});
		ASSERT_EQ(clicked.exitCode, 0) << clicked.output;
		// Either outcome ends the wait, and each test then checks which one it was. Waiting for
		// "Success" alone would run the refused stop into the timeout.
		ASSERT_TRUE(waitUntil([this] { return trayLog().find("Tray Stop Service") != std::string::npos &&
											 (trayLog().find("Success") != std::string::npos ||
											  trayLog().find("Failed") != std::string::npos); },
							  60000, 50))
			<< trayLog() << container.readFile(trayEvents);
	}

	// Needs a shell for the wildcard and the pipe. Only the lines about the stop are kept, so a
	// "Success" or "Failed" of another operation cannot end the wait in clickStopInTheTray. Empty
	// while there is no such line.
	std::string trayLog() { return container.shell("cat /var/lib/Zelmora/Tray/* 2>/dev/null | grep 'Tray Stop Service' || true").output; }

	SystemdContainer container;
};

TEST_F(ServerService, RegisteredByTheTrayItRunsFromBootAndSentrelRestartsNucleon) {
	ASSERT_NO_FATAL_FAILURE(registerWithTheTray());
	std::string text = container.readFile(unitFile);
	EXPECT_NE(text.find("ExecStart=\"" + programs + "/Sentrel\"\n"), std::string::npos) << text;
	EXPECT_NE(text.find("Environment=\"ZL_SERVICE_NAME=Zelmora Server\"\n"), std::string::npos) << text;

	// Nothing here starts the unit by hand, so its being active after the reboot shows that
	// enabling it worked.
	ASSERT_TRUE(container.reboot()) << container.error() << "\n" << container.consoleTail();
	EXPECT_EQ(container.unitState(unit), "active");
	std::vector<int> first;
	ASSERT_TRUE(waitForNucleon(10000, first)) << container.exec({"journalctl", "--no-pager", "-u", unit}).output;
	ASSERT_EQ(first.size(), 1u);
	// Nucleon is Sentrel's child, in the service's cgroup.
	ContainerResult cgroup = container.exec({"cat", "/proc/" + std::to_string(first[0]) + "/cgroup"});
	EXPECT_NE(cgroup.output.find(unit), std::string::npos) << cgroup.output;

	ASSERT_EQ(container.exec({"kill", "-9", std::to_string(first[0])}).exitCode, 0);
	auto killed = std::chrono::steady_clock::now();
	std::vector<int> next;
	// An empty list or the old process id both count as not yet restarted.
	bool restarted = waitUntil(
		[&] {
			next = container.pidOf("Nucleon");
			return !next.empty() && next[0] != first[0];
		},
		5000, 5);
	auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count();
	std::cout << "Nucleon restarted " << tookMs << " ms after kill -9\n";
	RecordProperty("nucleon_restart_ms", static_cast<int>(tookMs));
	// Asserted only after the time is printed and recorded, so a failed run still reports it. The
	// wait allows 5000 ms but the limit is 2000: a restart after 3000 ms passes here and fails the
	// next check with its measured time.
	ASSERT_TRUE(restarted);
	EXPECT_LE(tookMs, 2000);

	// The service's own output (and its module host's) goes to the journal.
	EXPECT_TRUE(waitUntil(
		[this] {
			std::string journal = container.exec({"journalctl", "--no-pager", "-o", "cat", "-u", unit}).output;
			// Both texts are matched byte for byte, spelling included, so a change to the
			// programs' messages must be made here too.
			return journal.find("_service_main create agent wathdog") != std::string::npos &&
				   journal.find("Nucleon process not exists") != std::string::npos;
		},
		5000, 50))
		<< container.exec({"journalctl", "--no-pager", "-o", "cat", "-u", unit}).output;
}

TEST_F(ServerService, TheTraysStopEndsTheServiceAndLeavesNucleonAlone) {
	ASSERT_NO_FATAL_FAILURE(registerWithTheTray());
	ASSERT_EQ(container.exec({"systemctl", "start", unit}).exitCode, 0);
	std::vector<int> nucleon;
	// Taken before the click, so that the comparison at the end can tell the same process from a
	// restarted one.
	ASSERT_TRUE(waitForNucleon(10000, nucleon));

	ASSERT_NO_FATAL_FAILURE(clickStopInTheTray());
	EXPECT_NE(trayLog().find("Tray Stop Service Success"), std::string::npos) << trayLog();
	EXPECT_EQ(container.unitState(unit), "inactive");
	EXPECT_NE(container.readFile(trayEvents).find("|Service has stopped|"), std::string::npos) << container.readFile(trayEvents);
	// Sentrel's stop does not signal the module host.
	EXPECT_EQ(container.pidOf("Nucleon"), nucleon);
}

TEST_F(ServerService, AStopThatSystemdRefusesIsReportedAsFailed) {
	ASSERT_NO_FATAL_FAILURE(registerWithTheTray());
	// RefuseManualStop makes systemd reject a stop request for the unit while a start still works.
	// The drop-in counts only after the daemon-reload.
	ASSERT_TRUE(container.writeFile("/etc/systemd/system/" + unit + ".d/refuse.conf", "[Unit]\nRefuseManualStop=yes\n"));
	ASSERT_EQ(container.exec({"systemctl", "daemon-reload"}).exitCode, 0);
	ASSERT_EQ(container.exec({"systemctl", "start", unit}).exitCode, 0);

	ASSERT_NO_FATAL_FAILURE(clickStopInTheTray());
	EXPECT_NE(trayLog().find("Tray Stop Service Failed"), std::string::npos) << trayLog();
	EXPECT_EQ(trayLog().find("Tray Stop Service Success"), std::string::npos) << trayLog();
	EXPECT_EQ(container.unitState(unit), "active");
	EXPECT_NE(container.readFile(trayEvents).find("|Service is running|"), std::string::npos) << container.readFile(trayEvents);
}

TEST_F(ServerService, UninstallRemovesTheUnit) {
	ASSERT_NO_FATAL_FAILURE(registerWithTheTray());
	// Started first, so that the uninstall meets a running service and must also bring it to a
	// stop.
	ASSERT_EQ(container.exec({"systemctl", "start", unit}).exitCode, 0);

	// Run through exec, not startInBackground, because the test needs the program's end and its
	// exit code. exec gives a clean environment, so env has to set the Qt platform.
	ContainerResult uninstalled = container.exec({"env", "QT_QPA_PLATFORM=offscreen", programs + "/Notifex", "/uninstall"});
	EXPECT_EQ(uninstalled.exitCode, 0) << uninstalled.output;
	EXPECT_FALSE(container.fileExists(unitFile));
	// Enabling the unit puts a link in this folder, apart from the unit file itself.
	EXPECT_FALSE(container.fileExists("/etc/systemd/system/multi-user.target.wants/" + unit));
	EXPECT_TRUE(waitUntil([this] { return container.unitState(unit) == "inactive"; }, 10000, 20));
	ContainerResult listed = container.exec({"systemctl", "list-unit-files", "--no-legend", "zl-*"});
	EXPECT_EQ(listed.output.find("Zelmora"), std::string::npos) << listed.output;
}

}  // namespace
