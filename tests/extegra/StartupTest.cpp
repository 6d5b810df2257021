// Start-up of the Extegra program in a folder of its own: refused command lines and
// names, a plug-in that cannot be loaded, one process per plug-in name, and the exit
// code after a close event.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "ExtegraTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/LoopbackPort.h"

namespace ExtegraTest {
namespace {

const char extegraProgram[] = EXTEGRA_PATH;
const char tarnPlugin[] = TARN_PLUGIN_PATH;
const char brokenPlugin[] = BROKEN_PLUGIN_PATH;

// An installation in a temporary folder: the program, plug-in folders beside it, and
// its own OEM record, runtime folder, program-data folder and sites file.
class Installation {
public:
	Installation() {
		std::filesystem::create_directories(dir.file("bin"));
		std::filesystem::copy_file(extegraProgram, program());
		// Nothing listens there: the program keeps trying to reach its broker.
		writeTextFile(dir.file("oem.ini"), "serverPort = " + std::to_string(ZlTest::LoopbackPort::pickFree()) + "\n");
		writeSitesFile(dir.file("sites.json"), {});
	}
	std::string program() const { return dir.file("bin/Extegra"); }
	void placePlugin(const std::string& source, const std::string& name) {
		std::filesystem::create_directories(dir.file("bin/" + name));
		std::filesystem::copy_file(source, dir.file("bin/" + name + "/" + name + ".so"));
	}
	std::vector<std::pair<std::string, std::string>> env() const {
		return {{"ZL_OEM_FILE", dir.file("oem.ini")},
				{"ZL_RUNTIME_DIR", dir.file("run")},
				{"PROGRAMDATA", dir.file("programdata")},
				{"ZL_TARN_SITES_FILE", dir.file("sites.json")}};
	}
	std::string logFolder(const std::string& pluginName) const {
		return dir.file("programdata/Zelmora Kvo Magnar/" + pluginName);
	}
	bool programDataCreated() const { return std::filesystem::exists(dir.file("programdata")); }
	// Every saved log line of the plug-in name.
	std::string logText(const std::string& pluginName) const {
		std::string text;
		std::error_code error;
		for (const auto& entry : std::filesystem::directory_iterator(logFolder(pluginName), error))
			text += ZlTest::readTextFile(entry.path().string());
		return text;
	}
	bool writeText(const std::string& name, const std::string& content) { return writeTextFile(dir.file(name), content); }

private:
	static bool writeTextFile(const std::string& path, const std::string& content) { return ZlTest::writeTextFile(path, content); }
	static bool writeSitesFile(const std::string& path, const std::vector<SiteSpec>& sites) {
		return ExtegraTest::writeSitesFile(path, sites);
	}

	ZlTest::TempDir dir{"extegra-install"};
};

enum Plugin { Plugin_None, Plugin_Tarn, Plugin_Broken };

struct StartCase {
	std::string name;
	std::vector<std::string> args;
	Plugin plugin;
	// The plug-in name whose log must tell why; empty when nothing may be created.
	std::string logName;
	std::string expectedOutput;
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.name; }

class ExtegraStartupTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ExtegraStartupTest, RefusesToRunWithMinusOne) {
	const StartCase& c = GetParam();
	Installation install;
	if (c.plugin != Plugin_None) install.placePlugin(c.plugin == Plugin_Tarn ? tarnPlugin : brokenPlugin, "Extegra_Tarn");
	std::string output;
	EXPECT_EQ(ZlTest::runProgram(install.program(), c.args, 20000, &output, install.env()), 255);
	EXPECT_NE(output.find(c.expectedOutput), std::string::npos) << output;
	if (c.logName.empty()) {
		EXPECT_FALSE(install.programDataCreated());
		return;
	}
	EXPECT_NE(install.logText(c.logName).find(c.expectedOutput), std::string::npos) << install.logText(c.logName);
}

INSTANTIATE_TEST_SUITE_P(
	CommandLines, ExtegraStartupTest,
	::testing::Values(StartCase{"NoArguments", {}, Plugin_Tarn, "", "usage"},
					  StartCase{"OneArgument", {"Extegra_Tarn"}, Plugin_Tarn, "", "usage"},
					  StartCase{"ThreeArguments", {"Extegra_Tarn", "sys", "more"}, Plugin_Tarn, "", "usage"},
					  StartCase{"NameThatLeavesItsFolder", {"../Extegra_Tarn", "sys"}, Plugin_Tarn, "", "plain folder name"},
					  StartCase{"PluginMissing", {"Extegra_Tarn", "sys"}, Plugin_None, "Extegra_Tarn", "[Src\\main main:73] main 73 load dll Extegra_Tarn error"},
					  StartCase{"PluginWithoutTheExport", {"Extegra_Tarn", "sys"}, Plugin_Broken, "Extegra_Tarn",
								"[Src\\main main:73] main 73 load dll Extegra_Tarn error"}),
	[](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST(ExtegraSingleInstanceTest, SecondProcessOfOneNameIsRefusedAnotherNameRunsBeside) {
	Installation install;
	install.placePlugin(tarnPlugin, "Extegra_Tarn");
	install.placePlugin(tarnPlugin, "Other_Doors");
	ZlTest::ChildProcess first;
	ASSERT_TRUE(first.start(install.program(), {"Extegra_Tarn", "sys-1"}, std::string(), install.env())) << first.error();
	// The log folder is made once the name's lock is held.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return std::filesystem::exists(install.logFolder("Extegra_Tarn")); }, 10000));

	std::string output;
	EXPECT_EQ(ZlTest::runProgram(install.program(), {"Extegra_Tarn", "sys-2"}, 20000, &output, install.env()), 255);
	EXPECT_NE(output.find("another process"), std::string::npos) << output;

	ZlTest::ChildProcess other;
	ASSERT_TRUE(other.start(install.program(), {"Other_Doors", "sys-3"}, std::string(), install.env())) << other.error();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return std::filesystem::exists(install.logFolder("Other_Doors")); }, 10000));
	EXPECT_TRUE(first.running());
	EXPECT_TRUE(other.running());

	// A close event ends the console loop and the program with 0.
	EXPECT_EQ(first.stop(SIGTERM, 10000), 0);
	EXPECT_EQ(other.stop(SIGINT, 10000), 0);
}

}  // namespace
}  // namespace ExtegraTest
