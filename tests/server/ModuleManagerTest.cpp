/*
 * Checks how Module_Manager takes modules through init, start, stop and uninit, and which file
 * names ModuleLoader accepts as module libraries. FakeModule writes each call into a Journal
 * shared by the modules of a test, so one comparison proves both which steps ran and in what
 * order. A fake can refuse one named step, which the failure cases use. An ErrorInfo tests true
 * when it carries an error, so ASSERT_FALSE on a manager call demands success. Each journal is
 * declared before its manager, because modules keep a reference to it and may still be called
 * while the manager is destroyed.
 */
#include "Modbridge/Module_Manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModuleLoader.h"

using Public::Plinth::ErrorInfo;
using Zelmora::Module::IModule;
using Zelmora::Module::Module_Manager;
using Zelmora::Module::ModuleParam;

namespace {

typedef std::vector<std::string> Journal;

class FakeModule : public IModule {
public:
	FakeModule(const std::string& name, Journal& journal, const std::string& failingStep = std::string())
		: name_(name), journal_(journal), failingStep_(failingStep) {}

	ErrorInfo init(const ModuleParam& param) override {
		firstPath = param.firstPath;
		return step("init");
	}
	ErrorInfo start() override { return step("start"); }
	ErrorInfo stop() override { return step("stop"); }
	ErrorInfo uninit() override { return step("uninit"); }

	std::string firstPath;

private:
	ErrorInfo step(const std::string& what) {
		// Recorded before the refusal, so a failing step shows in the journal as well.
		journal_.push_back(name_ + " " + what);
		if (what == failingStep_) return ErrorInfo(Public::Plinth::Error_Code_Fail, what + " refused");
		return ErrorInfo();
	}

	std::string name_;
	Journal& journal_;
	std::string failingStep_;
};

TEST(ModuleManagerTest, StepsRunInOrderAndEndInReverse) {
	Journal journal;
	Module_Manager manager;
	auto a = std::make_shared<FakeModule>("A", journal);
	auto b = std::make_shared<FakeModule>("B", journal);
	ASSERT_FALSE(manager.addModule("Module_A.so", a));
	ASSERT_FALSE(manager.addModule("Module_B.so", b));
	manager.configure()->param().firstPath = "/data/";
	// configure() has to return the same object each time, or the path set above would not be the
	// one init() hands to the modules.
	EXPECT_EQ(manager.configure(), manager.configure());

	ASSERT_FALSE(manager.init());
	ASSERT_FALSE(manager.start());
	EXPECT_EQ("/data/", b->firstPath);
	ASSERT_FALSE(manager.stop());
	EXPECT_FALSE(manager.stop()) << "a second stop finds nothing to stop";
	ASSERT_FALSE(manager.uninit());
	EXPECT_EQ((Journal{"A init", "B init", "A start", "B start", "B stop", "A stop", "B uninit", "A uninit"}), journal);

	// Once a is reset the test holds no reference of its own, so watch expires only if uninit()
	// has let the module go.
	std::weak_ptr<FakeModule> watch = a;
	a.reset();
	EXPECT_TRUE(watch.expired()) << "the manager keeps no module after uninit";
	EXPECT_TRUE(manager.moduleNames().empty());
}

struct FailureCase {
	std::string name;
	std::string failingModule;
	std::string failingStep;
	// Calls up to the failure, including those by which the manager undoes earlier steps before it
	// returns.
	Journal untilFailure;
	// Calls added by the stop() and uninit() that follow; empty when the manager has already
	// undone everything.
	Journal atShutdown;
};

class ModuleManagerFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The host answers a failed init or start with stop and uninit; nothing may run twice.
TEST_P(ModuleManagerFailureTest, FailureUndoesWhatWasDone) {
	const FailureCase& c = GetParam();
	Journal journal;
	Module_Manager manager;
	for (const std::string name : {"A", "B", "C"})
		ASSERT_FALSE(manager.addModule("Module_" + name + ".so",
									   std::make_shared<FakeModule>(name, journal, name == c.failingModule ? c.failingStep : "")));
	ErrorInfo result = manager.init();
	// A failed init() keeps its error in result, so start() runs only in cases whose init()
	// succeeds.
	if (!result) result = manager.start();
	ASSERT_TRUE(result);
	EXPECT_NE(std::string::npos, result.errorMessage().find("Module_" + c.failingModule + ".so")) << result.errorMessage();
	EXPECT_EQ(c.untilFailure, journal);

	journal.clear();
	manager.stop();
	manager.uninit();
	EXPECT_EQ(c.atShutdown, journal);
}

// A module that refuses a step is not undone for that step. When B refuses start, only A is
// stopped and C is never started; the later uninit() still ends C, B and A, because all three had
// been initialised.
INSTANTIATE_TEST_SUITE_P(
	Steps, ModuleManagerFailureTest,
	::testing::Values(FailureCase{"FirstInitFails", "A", "init", {"A init"}, {}},
					  FailureCase{"LaterInitFails", "C", "init", {"A init", "B init", "C init", "B uninit", "A uninit"}, {}},
					  FailureCase{"LaterStartFails",
								  "B",
								  "start",
								  {"A init", "B init", "C init", "A start", "B start", "A stop"},
								  {"C uninit", "B uninit", "A uninit"}}),
	[](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(ModuleManagerTest, AddModuleRefusesNullDuplicatesAndLateModules) {
	Journal journal;
	Module_Manager manager;
	EXPECT_TRUE(manager.addModule("Module_Null.so", nullptr));
	ASSERT_FALSE(manager.addModule("Module_A.so", std::make_shared<FakeModule>("A", journal)));
	// The duplicate is recognised by its file name, as the module object is a new one.
	EXPECT_TRUE(manager.addModule("Module_A.so", std::make_shared<FakeModule>("A2", journal)));
	ASSERT_FALSE(manager.init());
	EXPECT_TRUE(manager.addModule("Module_B.so", std::make_shared<FakeModule>("B", journal)));
	EXPECT_EQ((std::vector<std::string>{"Module_A.so"}), manager.moduleNames());
	EXPECT_TRUE(manager.init()) << "a second init is refused";
	EXPECT_EQ((Journal{"A init"}), journal);
}

TEST(ModuleManagerTest, ReleasingTheManagerEndsRunningModules) {
	Journal journal;
	{
		// The inner scope destroys the manager before the journal is compared, so "A stop" and "A
		// uninit" can only come from its destruction.
		Module_Manager manager;
		ASSERT_FALSE(manager.addModule("Module_A.so", std::make_shared<FakeModule>("A", journal)));
		ASSERT_FALSE(manager.init());
		ASSERT_FALSE(manager.start());
	}
	EXPECT_EQ((Journal{"A init", "A start", "A stop", "A uninit"}), journal);
}

TEST(ModuleManagerTest, EmptyManagerInitialisesAndStarts) {
	Module_Manager manager;
	// Without modules each step has nothing to do and counts as success.
	EXPECT_FALSE(manager.init());
	EXPECT_FALSE(manager.start());
	EXPECT_FALSE(manager.stop());
	EXPECT_FALSE(manager.uninit());
}

struct LibraryNameCase {
	std::string name;
	std::string fileName;
	std::string extension;
	bool isModule;
};

class ModuleLibraryNameTest : public ::testing::TestWithParam<LibraryNameCase> {};

TEST_P(ModuleLibraryNameTest, OnlyModuleLibrariesAreTaken) {
	const LibraryNameCase& c = GetParam();
	EXPECT_EQ(c.isModule, Zelmora::Nucleon::ModuleLoader::isModuleLibrary(c.fileName, c.extension));
}

// The rows expect the Module_ prefix and the _debug ending to be matched without regard to case,
// but the so extension in lower case only. The extension passed in has to be so itself; ".so" in
// the middle of a name is not enough.
INSTANTIATE_TEST_SUITE_P(
	Names, ModuleLibraryNameTest,
	::testing::Values(LibraryNameCase{"Plain", "Module_Alarm.so", "so", true},
					  LibraryNameCase{"PrefixInOtherCase", "module_alarm.so", "so", true},
					  LibraryNameCase{"PrefixInCapitals", "MODULE_Video.so", "so", true},
					  LibraryNameCase{"DebugBuild", "Module_Alarm_debug.so", "so", false},
					  LibraryNameCase{"DebugBuildInCapitals", "Module_Alarm_DEBUG.so", "so", false},
					  LibraryNameCase{"PrefixNotAtStart", "Readme_Module_.so", "so", false},
					  LibraryNameCase{"PrefixWithoutUnderscore", "ModuleAlarm.so", "so", false},
					  LibraryNameCase{"OtherSuffix", "Module_Alarm.so.bak", "bak", false},
					  LibraryNameCase{"DllSuffix", "Module_Alarm.dll", "dll", false},
					  LibraryNameCase{"SuffixInCapitals", "Module_Alarm.SO", "SO", false},
					  LibraryNameCase{"NoSuffix", "Module_Alarm", "", false}),
	[](const ::testing::TestParamInfo<LibraryNameCase>& info) { return info.param.name; });

}  // namespace
