/*
 * Checks how the first command line argument selects a role, how arguments are quoted for
 * elevation, and how a role is limited to one process per machine. The first two are tables of
 * cases run through parameterized tests. The instance tests start this same executable again in a
 * probe or hold mode; a probe answers through its exit code, a holder through a report file.
 * RoleFolders sets the folders in the environment before a child starts, so that both sides look
 * for the same names.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Muralon/RoleEntry.h"
#include "Plinth/File.h"
#include "Plinth/Host.h"
#include "Plinth/RuntimeFolder.h"
#include "RolesTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/Wait.h"

using namespace Zelmora::Muralon;

namespace {

// The pointers lead into the strings of arguments, so that vector must outlive the result and stay
// unchanged meanwhile. The closing nullptr is what main receives too and is not part of argc:
// {"Muralon", "/ui"} gives three entries, while the callers pass 2.
std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
	std::vector<char*> vector;
	for (std::string& argument : arguments) vector.push_back(&argument[0]);
	vector.push_back(nullptr);
	return vector;
}

struct RoleCase {
	std::string name;
	std::vector<std::string> arguments;  // after the program
	Role expected;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes.
void PrintTo(const RoleCase& roleCase, std::ostream* out) { *out << roleCase.name; }

class RoleSelectionTest : public ::testing::TestWithParam<RoleCase> {};

TEST_P(RoleSelectionTest, TheFirstArgumentChoosesTheRole) {
	std::vector<std::string> arguments = {"Muralon"};
	arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
	std::vector<char*> argv = argumentVector(arguments);
	EXPECT_EQ(selectRole(static_cast<int>(arguments.size()), argv.data()), GetParam().expected);
}

// The near misses (case, trailing blank, missing slash, prefix, second place) expect Default,
// since a role word must match exactly and come first. The names become part of the test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
	Words, RoleSelectionTest,
	::testing::Values(RoleCase{"none", {}, Role::Default}, RoleCase{"empty", {""}, Role::Default},
					  RoleCase{"uninstall", {"/uninstall"}, Role::Uninstall}, RoleCase{"host", {"/host"}, Role::Host},
					  RoleCase{"ui_with_screen", {"/ui", "screen-1", "recover"}, Role::Ui},
					  RoleCase{"install", {"/install"}, Role::Install},
					  RoleCase{"runservice", {"/runservice"}, Role::RunService},
					  RoleCase{"upper_case", {"/HOST"}, Role::Default},
					  RoleCase{"trailing_blank", {"/host "}, Role::Default},
					  RoleCase{"without_slash", {"host"}, Role::Default},
					  RoleCase{"prefix_only", {"/ho"}, Role::Default},
					  RoleCase{"role_word_second", {"x", "/host"}, Role::Default}),
	[](const ::testing::TestParamInfo<RoleCase>& info) { return info.param.name; });

struct ElevationCase {
	std::string name;
	std::vector<std::string> arguments;
	std::string text;
};

void PrintTo(const ElevationCase& elevationCase, std::ostream* out) { *out << elevationCase.name; }

class ElevationTextTest : public ::testing::TestWithParam<ElevationCase> {};

TEST_P(ElevationTextTest, QuotesEachArgumentAndEndsInABlank) {
	std::vector<std::string> arguments = {"Muralon"};
	arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
	std::vector<char*> argv = argumentVector(arguments);
	EXPECT_EQ(elevationArgumentText(static_cast<int>(arguments.size()), argv.data()), GetParam().text);
}

// An inner quote is passed on without an escape, and no arguments give an empty text without the
// closing blank.
INSTANTIATE_TEST_SUITE_P(
	Arguments, ElevationTextTest,
	::testing::Values(ElevationCase{"none", {}, ""}, ElevationCase{"one", {"/ui"}, "\"/ui\" "},
					  ElevationCase{"several", {"/ui", "screen 1", "recover"}, "\"/ui\" \"screen 1\" \"recover\" "},
					  ElevationCase{"empty_argument", {""}, "\"\" "},
					  ElevationCase{"inner_quote_kept", {"a\"b"}, "\"a\"b\" "}),
	[](const ::testing::TestParamInfo<ElevationCase>& info) { return info.param.name; });

class InstanceTest : public ::testing::Test {
protected:
	std::string self = Public::Plinth::File::getExcutableFileFullPath() + "/" + Public::Plinth::File::getExcutableFileName();
	RolesTest::RoleFolders folders;

	// Returns 1 when the name is taken and 0 when it was free. A probe that finds it free gives it
	// up again by ending.
	int probe(const std::string& role) { return ZlTest::runProgram(self, {"--probe-instance", role}, 10000); }
};

TEST_F(InstanceTest, ARoleRunsOncePerMachineAndOtherRolesAreFree) {
	EXPECT_EQ(instanceMutexName("host"), Public::Plinth::Host::getMachineID() + "_muralon_host");
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(self, {"--hold-instance", "host"}));
	// The holder reports only after it has taken the name; probing earlier could find it still
	// free.
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !folders.reportedPids("instance").empty(); }, 10000));

	EXPECT_EQ(probe("host"), 1);
	EXPECT_EQ(probe("tray"), 0);

	// The name is free again once its holder has ended, also when it was killed.
	holder.stop(SIGKILL);
	EXPECT_EQ(probe("host"), 0);
}

TEST_F(InstanceTest, AMutexThatCannotBeOpenedCountsAsNotRunning) {
	// A link where the lock file belongs is never opened.
	std::string lock = folders.run() + "/mutex-" + Public::Plinth::runtimeFileName(instanceMutexName("host")) + ".lock";
	ASSERT_EQ(::symlink((folders.run() + "/elsewhere").c_str(), lock.c_str()), 0);
	// A mutex that fails to open lets the role start instead of blocking it.
	EXPECT_EQ(probe("host"), 0);
}

TEST_F(InstanceTest, TheHoldingProcessKeepsTheName) {
	// The call is a look and a claim in one: it answers false and takes the name for this process,
	// which the child's probe then meets.
	EXPECT_FALSE(isInstanceRunning("tray"));
	EXPECT_EQ(probe("tray"), 1);
	// As a second mutex of the same name would, a second look from the holder sees it taken.
	EXPECT_TRUE(isInstanceRunning("tray"));
}

}  // namespace
