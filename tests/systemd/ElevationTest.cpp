// Elevation through the real pkexec and polkit: a program that the user "tester" starts
// without the rights the service registry asks for runs itself again through pkexec and
// waits; with a polkit rule that allows tester it runs as root on tester's display, and
// without one the caller logs the refusal and ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContainerProcesses.h"
#include "ZlSystemd/SystemdContainer.h"
#include "ZlTestSupport/Wait.h"

namespace {

using namespace ZlTest;

struct ElevationCase {
	const char* name;
	const char* program;
	const char* action;
	int refusedExitCode;
};

class ElevationTest : public ::testing::TestWithParam<ElevationCase> {
protected:
	std::string program() const { return std::string(SystemdContainer::installPrefix()) + "/bin/" + GetParam().program; }

	// Boots, with a session of tester on :5.
	bool bootWithSession() {
		std::string whyNot = SystemdContainer::unavailableReason();
		if (!whyNot.empty()) {
			skipped_ = "no systemd container here: " + whyNot;
			return false;
		}
		if (!container_.boot(ZL_BUILD_DIR)) {
			if (container_.unavailable()) skipped_ = "no systemd container here: " + container_.error();
			else ADD_FAILURE() << "container boot failed: " << container_.error() << "\n" << container_.consoleTail();
			return false;
		}
		session_ = container_.startX11Session("tester", 5);
		EXPECT_FALSE(session_.empty()) << container_.error();
		return !session_.empty();
	}
	// The caller as tester, in the environment of tester's desktop (display, cookie) and
	// with folders of tester's choosing that the elevated program must not take (the
	// registry's own folder stays the machine's, so tester has no rights on it).
	std::vector<std::string> callerProperties() const {
		return {"User=tester", "Environment=DISPLAY=:5 XAUTHORITY=/home/tester/.Xauthority",
				"Environment=ZL_RUNTIME_DIR=/home/tester/run ZL_OEM_FILE=/home/tester/oem.ini PROGRAMDATA=/home/tester"};
	}
	// Root processes of the program that pkexec started for tester.
	std::vector<int> elevated() {
		std::vector<int> found;
		for (int pid : pidsWithCommand(container_, program())) {
			if (statusField(container_, pid, "Uid") == 0 && environmentOf(container_, pid)["PKEXEC_UID"] == "1000")
				found.push_back(pid);
		}
		return found;
	}

	SystemdContainer container_;
	std::string session_;
	std::string skipped_;
};

}  // namespace

TEST_P(ElevationTest, WithARuleForTesterTheRealPkexecRunsItAsRootOnTestersDisplay) {
	if (!bootWithSession()) {
		if (!skipped_.empty()) GTEST_SKIP() << skipped_;
		return;
	}
	ASSERT_TRUE(container_.writeFile("/etc/polkit-1/rules.d/50-zl-tester.rules",
									 std::string("polkit.addRule(function(action, subject) {\n"
												 "\tif (action.id == \"") +
										 GetParam().action +
										 "\" && subject.user == \"tester\") return polkit.Result.YES;\n});\n"));
	std::vector<std::string> start = {"systemd-run", "--quiet", "--collect", "--unit=zl-caller"};
	for (const std::string& property : callerProperties()) {
		start.push_back("-p");
		start.push_back(property);
	}
	start.push_back(program());
	ASSERT_EQ(container_.exec(start).exitCode, 0);

	int tray = 0;
	ASSERT_TRUE(waitUntil(
		[&]() {
			std::vector<int> found = elevated();
			tray = found.size() == 1 ? found[0] : 0;
			return tray != 0 && connectedToDisplay(container_, tray, 5);
		},
		20000, 50))
		<< "no elevated " << GetParam().program << " on :5\n"
		<< container_.exec({"journalctl", "-u", "zl-caller", "-u", "polkit", "--no-pager"}).output;
	std::map<std::string, std::string> environment = environmentOf(container_, tray);
	EXPECT_EQ(environment["DISPLAY"], ":5");
	EXPECT_EQ(environment["XAUTHORITY"], "/home/tester/.Xauthority");
	// Only the display and its cookie came through: none of the caller's folders.
	EXPECT_EQ(environment.count("ZL_RUNTIME_DIR"), 0u);
	EXPECT_EQ(environment.count("ZL_OEM_FILE"), 0u);
	EXPECT_EQ(environment.count("PROGRAMDATA"), 0u);
	// pkexec execs the program: the caller, tester's own process, is its parent and waits.
	int caller = statusField(container_, tray, "PPid");
	EXPECT_EQ(statusField(container_, caller, "Uid"), 1000);
	EXPECT_EQ(container_.unitState("zl-caller.service"), "active");

	// The elevated run's end ends the caller too, which logs how it went.
	ASSERT_EQ(container_.exec({"kill", std::to_string(tray)}).exitCode, 0);
	EXPECT_TRUE(waitUntil([&]() { return container_.unitState("zl-caller.service") != "active"; }, 10000, 50));
	EXPECT_NE(container_.exec({"journalctl", "-u", "zl-caller", "--no-pager"}).output.find("ran elevated"), std::string::npos);
}

TEST_P(ElevationTest, WithoutARuleTheCallerLogsTheRefusalAndEnds) {
	if (!bootWithSession()) {
		if (!skipped_.empty()) GTEST_SKIP() << skipped_;
		return;
	}
	ContainerResult refused = container_.run(callerProperties(), {program()}, 30000);
	EXPECT_EQ(refused.exitCode, GetParam().refusedExitCode) << refused.output;
	EXPECT_NE(refused.output.find("were refused"), std::string::npos) << refused.output;
	EXPECT_TRUE(elevated().empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, ElevationTest,
						 ::testing::Values(ElevationCase{"MuralonTray", "Muralon", "org.zelmora.elevation.muralon", 255},
										   ElevationCase{"Notifex", "Notifex", "org.zelmora.elevation.notifex", 1}),
						 [](const ::testing::TestParamInfo<ElevationCase>& info) { return std::string(info.param.name); });
