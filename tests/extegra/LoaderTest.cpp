// Finding and loading the integration plug-in: the folder named after it, the name
// check, the export, the creator's result and the name that puts the factory to use;
// and the program-data folder the log goes to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "DataDirectory.h"
#include "ExtegraTestSupport.h"
#include "PluginLoader.h"
#include "ThirdPartyLoader.h"
#include "ThirdPartyManager.h"

namespace ExtegraTest {
namespace {

using Zelmora::Extegra::PluginLoader;
using Zelmora::Extegra::ThirdPartyLoader;
using Zelmora::Extegra::ThirdPartyManager;

const char tarnPlugin[] = TARN_PLUGIN_PATH;
const char brokenPlugin[] = BROKEN_PLUGIN_PATH;

// What place() puts at the library's path: nothing, one of two built libraries, or a text file
// that merely has the library's name.
enum Source { Source_None, Source_Tarn, Source_Broken, Source_Text };

// Loading and serving are expected separately, because a plug-in can load with code 0 and still
// have its factory left unused.
struct LoadCase {
	std::string name;
	Source source;
	// Where the library file goes, relative to the plug-in directory.
	std::string placedAt;
	// The name asked for, which need not match placedAt: one case puts the library in its proper
	// folder and asks for it through "../".
	std::string pluginName;
	// Writes a sites file that is cut off in the middle of its JSON, which makes the plug-in's
	// creator return no factory.
	bool malformedSites;
	int expectedCode;
	bool expectedTarnFactory;
};

// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.name; }

class ExtegraPluginLoadTest : public ::testing::TestWithParam<LoadCase> {
protected:
	void place(Source source, const std::string& relative) {
		// Leaves the plug-in directory without a library, for the case that expects
		// PluginError_NotFound.
		if (source == Source_None) return;
		std::filesystem::path target = std::filesystem::path(dir.path()) / relative;
		// For "Extegra_Tarn.so" the parent is the plug-in directory itself. It exists already, and
		// create_directories accepts that without an error.
		std::filesystem::create_directories(target.parent_path());
		if (source == Source_Text)
			ASSERT_TRUE(ZlTest::writeTextFile(target.string(), "not a library"));
		else
			std::filesystem::copy_file(source == Source_Tarn ? tarnPlugin : brokenPlugin, target);
	}

	ZlTest::TempDir dir{"extegra-load"};
};

TEST_P(ExtegraPluginLoadTest, LoadsOnlyFromItsOwnFolder) {
	const LoadCase& c = GetParam();
	place(c.source, c.placedAt);
	// Written for each case, before the first load, since the content decides whether the creator
	// can make its factory.
	ASSERT_TRUE(ZlTest::writeTextFile(dir.file("sites.json"), c.malformedSites ? "{\"sites\": [" : "{\"sites\": []}"));
	// Has to be set before the loads and stay set through both of them, as the loader and the
	// manager each load the plug-in.
	ScopedEnv sites("ZL_TARN_SITES_FILE", dir.file("sites.json"));

	ThirdPartyLoader loader;
	EXPECT_EQ(static_cast<int>(loader.load(dir.path(), c.pluginName).errorCode()), c.expectedCode);
	// Success adds exactly one factory, and a failed load must leave the list empty.
	EXPECT_EQ(loader.getFactories().size(), c.expectedCode == 0 ? 1u : 0u);

	ThirdPartyManager manager;
	// The same folder goes through the manager, which reports just success or failure, so the code
	// is checked on the loader above.
	EXPECT_EQ(manager.loadFrom(dir.path(), c.pluginName), c.expectedCode == 0);
	Zelmora::Protocol::ZLProtoThirdPartyServiceInfo record;
	record.id = "svc";
	// The type is the same in each case, so whether create() yields a service depends on the load
	// and on the plug-in's name.
	record.type = ThirdPartyManager::tarnServiceType;
	EXPECT_EQ(manager.create(record, false) != nullptr, c.expectedTarnFactory);
}

// Each failing case breaks one step and leaves the earlier ones intact, so its code points at that
// step. "../Extegra_Tarn" must give PluginError_BadName although the library is in place.
// "EXTEGRA_tarn" still serves the type, so case plays no part in the name, while "Site_Doors"
// loads the same library with code 0 and create() returns null.
INSTANTIATE_TEST_SUITE_P(
	Plugins, ExtegraPluginLoadTest,
	::testing::Values(
		LoadCase{"TarnInItsFolder", Source_Tarn, "Extegra_Tarn/Extegra_Tarn.so", "Extegra_Tarn", false, 0, true},
		LoadCase{"TarnNamedInAnotherCase", Source_Tarn, "EXTEGRA_tarn/EXTEGRA_tarn.so", "EXTEGRA_tarn", false, 0, true},
		LoadCase{"AnotherNameLoadsButServesNoType", Source_Tarn, "Site_Doors/Site_Doors.so", "Site_Doors", false, 0, false},
		LoadCase{"NoLibrary", Source_None, "", "Extegra_Tarn", false, Zelmora::Extegra::PluginError_NotFound, false},
		LoadCase{"LibraryBesideTheFolderIsNotLookedAt", Source_Tarn, "Extegra_Tarn.so", "Extegra_Tarn", false,
				 Zelmora::Extegra::PluginError_NotFound, false},
		LoadCase{"NotALibrary", Source_Text, "Extegra_Tarn/Extegra_Tarn.so", "Extegra_Tarn", false,
				 Zelmora::Extegra::PluginError_LoadFailed, false},
		LoadCase{"LibraryWithoutTheExport", Source_Broken, "Extegra_Tarn/Extegra_Tarn.so", "Extegra_Tarn", false,
				 Zelmora::Extegra::PluginError_NoExport, false},
		LoadCase{"CreatorThatMakesNoFactory", Source_Tarn, "Extegra_Tarn/Extegra_Tarn.so", "Extegra_Tarn", true,
				 ThirdPartyLoader::Error_NoFactory, false},
		LoadCase{"NameThatLeavesTheFolder", Source_Tarn, "Extegra_Tarn/Extegra_Tarn.so", "../Extegra_Tarn", false,
				 Zelmora::Extegra::PluginError_BadName, false}),
	[](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

struct NameCase {
	std::string name;
	std::string pluginName;
	bool safe;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.name; }

class ExtegraPluginNameTest : public ::testing::TestWithParam<NameCase> {};

// Needs no folder on disk: the check looks at the text of the name alone.
TEST_P(ExtegraPluginNameTest, OnlyPlainFolderNamesPass) {
	EXPECT_EQ(PluginLoader::isSafeName(GetParam().pluginName), GetParam().safe);
}

// Single dots and blanks pass, as in "Site doors v2.1", but two dots in a row fail even inside a
// name, as in "a..b". A backslash is refused like a slash, and 256 characters are too many.
INSTANTIATE_TEST_SUITE_P(Names, ExtegraPluginNameTest,
						 ::testing::Values(NameCase{"Plain", "Extegra_Tarn", true}, NameCase{"WithBlanksAndDots", "Site doors v2.1", true},
										   NameCase{"Empty", "", false}, NameCase{"Dot", ".", false},
										   NameCase{"DotDot", "..", false}, NameCase{"Parent", "../Extegra_Tarn", false},
										   NameCase{"Slash", "plugins/Extegra_Tarn", false},
										   NameCase{"Backslash", "plugins\\Extegra_Tarn", false},
										   NameCase{"DotDotInside", "a..b", false}, NameCase{"ControlCharacter", "tab\there", false},
										   NameCase{"TooLong", std::string(256, 'a'), false}),
						 [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(ExtegraDataDirectoryTest, FolderUnderProgramDataWithSeparatorsJoinedIsCreated) {
	ZlTest::TempDir dir("extegra-data");
	// The two extra slashes must shrink to one when the path is joined. The backslash in the name
	// below becomes a slash, and the result ends in a single slash.
	ScopedEnv programData("PROGRAMDATA", dir.path() + "//");
	std::string folder = Zelmora::Extegra::buildDataDirectory("Zelmora Kvo Magnar\\Extegra_Tarn");
	EXPECT_EQ(folder, dir.path() + "/Zelmora Kvo Magnar/Extegra_Tarn/");
	// Nothing in the test creates the folder, so it can exist only because buildDataDirectory made
	// it.
	EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(ExtegraDataDirectoryTest, WithoutProgramDataRootUsesVarLibAndOthersTheirDataHome) {
	ScopedEnv programData("PROGRAMDATA");
	ScopedEnv dataHome("XDG_DATA_HOME", "/nonexistent/data-home");
	ScopedEnv home("HOME", "/nonexistent/home");
	// Root gets /var/lib although XDG_DATA_HOME is set. The paths here do not exist, which is fine
	// because the function just names a folder.
	EXPECT_EQ(Zelmora::Extegra::programDataFolder(), ::geteuid() == 0 ? "/var/lib" : "/nonexistent/data-home");
	// For root the data home plays no part, so the fallback below can be tested only as another
	// user.
	if (::geteuid() == 0) return;
	// A relative XDG_DATA_HOME is passed over, and the result is built from HOME plus
	// .local/share.
	ScopedEnv relative("XDG_DATA_HOME", "relative/data");
	EXPECT_EQ(Zelmora::Extegra::programDataFolder(), "/nonexistent/home/.local/share");
}

}  // namespace
}  // namespace ExtegraTest
