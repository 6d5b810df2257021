// The registry's units for systemd, checked without a running systemd: unit names agree
// with systemd-escape and come back to the service name; unit files pass
// systemd-analyze verify and give back the registered record.
#include <gtest/gtest.h>

#include <string>

#include "ServiceManager_systemd_p.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

namespace {

using namespace Zelmora::Os::detail;

// The label becomes part of the test's name, where gtest allows only letters, digits and
// underscores; the service name itself may hold anything.
struct NameCase {
	const char* label;
	std::string name;
};

class UnitNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UnitNameTest, AgreesWithSystemdEscapeAndComesBack) {
	const std::string& name = GetParam().name;
	std::string unit = systemd::unitName(name);
	std::string escaped;
	// The "--" ends the options, so a name is never read as one.
	int code = ZlTest::runProgram("systemd-escape", {"--", name}, 10000, &escaped);
	if (code < 0) GTEST_SKIP() << "systemd-escape is not installed";
	ASSERT_EQ(code, 0) << escaped;
	// The last character cut off is the line break the tool prints. "Zelmora Server" is escaped to
	// Zelmora\x20Server, which makes the unit zl-Zelmora\x20Server.service.
	EXPECT_EQ(unit, "zl-" + escaped.substr(0, escaped.size() - 1) + ".service");
	std::string back;
	ASSERT_TRUE(systemd::serviceNameOfUnit(unit, back)) << unit;
	EXPECT_EQ(back, name);
}

INSTANTIATE_TEST_SUITE_P(Names, UnitNameTest,
						 ::testing::Values(NameCase{"Server", "Zelmora Server"}, NameCase{"Client", "Zelmora Muralon"},
										   NameCase{"LeadingDot", ".hidden"}, NameCase{"Dashes", "a-b-c"},
										   NameCase{"Specials", "x%y$z\"q' ;&"}, NameCase{"Utf8", "Z\xc3\xa9lmora \xe6\x9c\x8d"},
										   NameCase{"Plain", "svc_1:2.3"}),
						 [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(UnitName, OnlyOurOwnUnitsMapBack) {
	std::string name;
	EXPECT_FALSE(systemd::serviceNameOfUnit("dbus.service", name));
	// The prefix alone would give an empty name; the next case breaks off in the middle of an
	// escape.
	EXPECT_FALSE(systemd::serviceNameOfUnit("zl-.service", name));
	EXPECT_FALSE(systemd::serviceNameOfUnit("zl-a\\x2.service", name));
	// A second spelling of the same name would make two units of one service.
	EXPECT_FALSE(systemd::serviceNameOfUnit("zl-\\x61.service", name));
	EXPECT_FALSE(systemd::serviceNameOfUnit("zl-a.socket", name));
}

TEST(UnitFile, VerifiesWithSystemdAndGivesBackTheRecord) {
	ServiceRecord record;
	// The three values are full of characters that unit files treat specially: percent, dollar,
	// quote and backslash.
	record.name = "Zelmora 100% \"Server\"";
	record.displayName = "Server \\ of $HOME at 50%";
	record.binaryPath = "\"/bin/true\" plain \"two words\" 100% $HOME \\\"quoted\\\" back\\slash";
	std::string text, why;
	ASSERT_TRUE(systemd::unitFileText(record, text, why)) << why;
	// Percent and dollar are doubled, since systemd would otherwise expand them: 100% becomes
	// 100%% and $HOME becomes $$HOME. Each word gets quotes of its own.
	EXPECT_NE(text.find("ExecStart=\"/bin/true\" \"plain\" \"two words\" \"100%%\" \"$$HOME\" \"\\\"quoted\\\"\" \"back\\\\slash\"\n"),
			  std::string::npos)
		<< text;
	EXPECT_NE(text.find("Environment=\"ZL_SERVICE_NAME=Zelmora 100%% \\\"Server\\\"\"\n"), std::string::npos) << text;
	EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
	EXPECT_NE(text.find("KillMode=process\n"), std::string::npos);

	ServiceRecord back;
	ASSERT_TRUE(systemd::parseUnitFile(text, back));
	EXPECT_EQ(back.name, record.name);
	EXPECT_EQ(back.displayName, record.displayName);
	// ExecStart quotes even the word plain, so the original spelling cannot be regained from that
	// line; the unit text has to carry it separately.
	EXPECT_EQ(back.binaryPath, record.binaryPath);

	ZlTest::TempDir folder("zlunit");
	// systemd takes the unit's name and type from the file name, so the file is named as the
	// registry would name it.
	std::string file = folder.file(systemd::unitName(record.name));
	ASSERT_TRUE(ZlTest::writeTextFile(file, text));
	std::string output;
	int code = ZlTest::runProgram("systemd-analyze", {"verify", file}, 30000, &output);
	if (code < 0) GTEST_SKIP() << "systemd-analyze is not installed";
	EXPECT_EQ(code, 0) << output;
	// The tool can print warnings and still exit with 0, so its output must be empty too.
	EXPECT_EQ(output, "");
}

TEST(UnitFile, RefusesWhatSystemdCannotStart) {
	std::string text, why;
	ServiceRecord relative;
	relative.name = "s";
	relative.binaryPath = "\"bin/Sentrel\"";
	EXPECT_FALSE(systemd::unitFileText(relative, text, why));
	ServiceRecord unclosed = relative;
	unclosed.binaryPath = "\"/bin/Sentrel";
	EXPECT_FALSE(systemd::unitFileText(unclosed, text, why));

	ServiceRecord parsed;
	// A valid unit that lacks the registry's own entries must not be taken for a record.
	EXPECT_FALSE(systemd::parseUnitFile("[Service]\nExecStart=/bin/true\n", parsed));
}

}  // namespace
