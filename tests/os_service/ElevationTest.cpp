/*
 * Checks when a process counts as elevated on behalf of another account, which settings it then
 * drops, and what it hands on when it asks for elevation. The first group runs a helper program as
 * different callers and reads the environment it prints, since the effective user is fixed when a
 * program starts. The other tests call the functions in this process and change its own
 * environment.
 */
#include "os/Elevation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

using namespace Zelmora::Os;

namespace {

const std::string helper = ZL_ELEVATION_HELPER;

// Matches whole lines only: "DISPLAY=:9" is not found in "DISPLAY=:90". The newline put in front
// lets the first line match like the others.
bool hasLine(const std::string& output, const std::string& line) {
	return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// The set-user-id choice takes effect only together with asNobody, because only then is a copy
// made whose mode can be set.
struct SettingsCase {
	const char* name;
	bool pkexecUid;   // PKEXEC_UID set, as pkexec does
	bool asNobody;    // run by an account without rights
	bool setUserId;   // the helper is a set-user-id root copy
	// The expected result, used both for the reported elevation and for the loss of the three
	// settings.
	bool cleared;
};

class CallerSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

}  // namespace

// Only a process with root's rights on another account's behalf drops the folders that account chose.
TEST_P(CallerSettingsTest, FoldersChosenByTheCallerAreDroppedOnlyWhenElevatedForIt) {
	const SettingsCase& param = GetParam();
	if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another account";
	ZlTest::TempDir folder("elevation");
	::chmod(folder.path().c_str(), 0755);
	std::string program = helper;
	if (param.asNobody) {
		// A copy that the other account can reach.
		program = folder.file("helper");
		ASSERT_EQ(ZlTest::runProgram("cp", {helper, program}, 5000), 0);
		// Set after the copy, which root makes and so owns. With 04755 the program runs with
		// root's effective rights whoever starts it.
		ASSERT_EQ(::chmod(program.c_str(), param.setUserId ? 04755 : 0755), 0);
		// On a nosuid mount the kernel ignores the set-user-id bit, and the helper would run
		// without the rights that the case is about.
		struct statvfs mount;
		if (::statvfs(program.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0)
			GTEST_SKIP() << "the temporary folder is mounted nosuid";
	}
	std::vector<std::string> arguments;
	std::string runner = program;
	// setpriv changes the real and effective ids before it starts the copy. The set-user-id bit
	// then raises only the effective one, which leaves real user 65534 with effective user 0.
	if (param.asNobody) {
		runner = "setpriv";
		arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
	}
	std::vector<std::pair<std::string, std::string>> env = {
		{"ZL_STATE_DIR", "/tmp/chosen-state"}, {"ZL_OEM_FILE", "/tmp/chosen-oem.ini"}, {"PROGRAMDATA", "/tmp/chosen-data"},
		{"DISPLAY", ":9"}, {"PKEXEC_UID", param.pkexecUid ? "1000" : ""}};
	std::string output;
	ASSERT_EQ(ZlTest::runProgram(runner, arguments, 10000, &output, env), 0) << output;
	EXPECT_TRUE(hasLine(output, std::string("elevated ") + (param.cleared ? "1" : "0"))) << output;
	for (const char* setting : {"ZL_STATE_DIR=/tmp/chosen-state", "ZL_OEM_FILE=/tmp/chosen-oem.ini", "PROGRAMDATA=/tmp/chosen-data"})
		EXPECT_EQ(hasLine(output, setting), !param.cleared) << setting << "\n" << output;
	// Expected in all cases: the display is still needed after elevation.
	EXPECT_TRUE(hasLine(output, "DISPLAY=:9")) << output;
}

// The last case shows that PKEXEC_UID alone proves nothing, as any caller can set it. It counts
// only together with root's rights.
INSTANTIATE_TEST_SUITE_P(
	Callers, CallerSettingsTest,
	::testing::Values(SettingsCase{"RootItself", false, false, false, false},
					  SettingsCase{"StartedByPkexec", true, false, false, true},
					  SettingsCase{"SetUserIdRoot", false, true, true, true},
					  SettingsCase{"UnprivilegedWithPkexecUid", true, true, false, false}),
	[](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(ElevationDisplay, OnlyTheDisplayAndItsCookieAreHandedOn) {
	ZlTest::TempDir home("elevation-home");
	const char* ownHome = std::getenv("HOME");
	// Copied before HOME is changed, since the pointer from getenv may not survive that.
	std::string previousHome = ownHome != nullptr ? ownHome : "";
	::setenv("HOME", home.path().c_str(), 1);
	::setenv("DISPLAY", ":4", 1);
	::unsetenv("XAUTHORITY");
	// No cookie file: none named.
	EXPECT_EQ(displayEnvironment(), std::vector<std::string>{"DISPLAY=:4"});
	// The cookie in the caller's home is named outright, since root's home differs.
	ASSERT_TRUE(ZlTest::writeTextFile(home.file(".Xauthority"), "cookie"));
	EXPECT_EQ(displayEnvironment(), (std::vector<std::string>{"DISPLAY=:4", "XAUTHORITY=" + home.file(".Xauthority")}));
	::setenv("XAUTHORITY", "/run/user/1000/gdm/Xauthority", 1);
	// The cookie file in the home folder is still there, so this also shows that an explicit
	// XAUTHORITY takes precedence over it.
	EXPECT_EQ(displayEnvironment(), (std::vector<std::string>{"DISPLAY=:4", "XAUTHORITY=/run/user/1000/gdm/Xauthority"}));
	::unsetenv("DISPLAY");
	::unsetenv("XAUTHORITY");
	::setenv("HOME", previousHome.c_str(), 1);
}

TEST(ElevationRun, WithoutPkexecTheRunSaysSo) {
	if (!pkexecPath().empty()) GTEST_SKIP() << "pkexec is installed here: a run would ask polkit (the container tests cover it)";
	// The program would succeed if started directly, so this outcome shows that a missing pkexec
	// does not lead to a plain run without elevation.
	ElevatedRun run = runElevated("/bin/true", {});
	EXPECT_EQ(run.outcome, ElevatedRun::NoPkexec);
	EXPECT_NE(run.describe("/opt/x/Muralon").find("pkexec is not installed"), std::string::npos);
}
