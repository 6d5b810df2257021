#include "Plinth/Mutex.h"

#include "LifecycleTestSupport.h"
#include "Plinth/RuntimeFolder.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/prctl.h>
#include <sys/stat.h>

using namespace LifecycleTest;
using Public::Plinth::NamedMutex;
using Public::Plinth::runtimeFileName;
using Public::Plinth::runtimeFolder;

namespace {

// Each test gets its own runtime folder, for itself and for the helpers it starts.
class NamedMutexTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_FALSE(temp.path().empty());
		runtime = temp.file("run");
		::setenv("ZL_RUNTIME_DIR", runtime.c_str(), 1);
		environment = {{"ZL_RUNTIME_DIR", runtime}};
	}
	void TearDown() override { ::unsetenv("ZL_RUNTIME_DIR"); }

	int tryInHelper(const std::string& name) {
		int exitCode = ZlTest::runProgram(helperPath(), {"mutex-try", name}, 5000, nullptr, environment);
		return exitCode == 0 || exitCode == 1 ? exitCode : exitCode < 0 ? -1 : -2;
	}

	ZlTest::TempDir temp{"zl-lifecycle"};
	std::string runtime;
	std::vector<std::pair<std::string, std::string>> environment;
};

}  // namespace

TEST_F(NamedMutexTest, HeldHereIsBusyForAnotherProcessUntilLeft) {
	NamedMutex mutex("Nucleon");
	ASSERT_TRUE(mutex.tryEnter());
	EXPECT_TRUE(mutex.tryEnter()) << "the holder asking again";
	EXPECT_EQ(tryInHelper("Nucleon"), 1);
	EXPECT_EQ(tryInHelper("Other"), 0) << "another name is independent";
	mutex.leave();
	EXPECT_EQ(tryInHelper("Nucleon"), 0);
}

TEST_F(NamedMutexTest, SecondObjectInTheSameProcessDoesNotGetIt) {
	NamedMutex first("Extegra_Tarn");
	NamedMutex second("Extegra_Tarn");
	ASSERT_TRUE(first.tryEnter());
	EXPECT_FALSE(second.tryEnter());
}

TEST_F(NamedMutexTest, FreedWhenTheHolderIsKilled) {
	std::string ready = temp.file("ready");
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(helperPath(), {"mutex-hold", "Nucleon", ready}, std::string(), environment)) << holder.error();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return fileExists(ready); }, 5000)) << "running: " << holder.running();
	NamedMutex mutex("Nucleon");
	EXPECT_FALSE(mutex.tryEnter());
	holder.signal(SIGKILL);
	int exitCode = -1;
	ASSERT_TRUE(holder.waitExit(5000, exitCode));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return mutex.tryEnter(); }, 5000));
}

TEST_F(NamedMutexTest, ChildOfTheHolderDoesNotKeepIt) {
	// Adopt the orphaned grandchild so that it can be reaped here.
	ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
	std::string ready = temp.file("ready");
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(helperPath(), {"mutex-hold-spawn", "Nucleon", ready}, std::string(), environment)) << holder.error();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return !ZlTest::readTextFile(ready).empty(); }, 5000)) << "running: " << holder.running();
	pid_t grandchild = std::atoi(ZlTest::readTextFile(ready).c_str());
	ASSERT_GT(grandchild, 0);
	holder.signal(SIGKILL);
	int exitCode = -1;
	ASSERT_TRUE(holder.waitExit(5000, exitCode));
	NamedMutex mutex("Nucleon");
	EXPECT_TRUE(ZlTest::waitUntil([&] { return mutex.tryEnter(); }, 5000));
	EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild should still run";
	::kill(grandchild, SIGKILL);
	int status;
	::waitpid(grandchild, &status, 0);
}

TEST_F(NamedMutexTest, NamesStayInsideTheRuntimeFolder) {
	const std::string names[] = {"../escape", "a/b c", "/etc/passwd", ".hidden", "", "..", "Global\\Zelmora Muralon"};
	for (const std::string& name : names) {
		NamedMutex mutex(name);
		EXPECT_TRUE(mutex.tryEnter()) << name;
	}
	std::set<std::string> files;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
		if (entry.is_regular_file()) files.insert(entry.path().string());
	}
	EXPECT_EQ(files.size(), std::size(names));
	for (const std::string& file : files) {
		EXPECT_EQ(std::filesystem::path(file).parent_path().string(), runtime) << file;
		EXPECT_EQ(std::filesystem::path(file).filename().string().rfind("mutex-", 0), 0u) << file;
	}
}

TEST_F(NamedMutexTest, RuntimeFolderIsCreatedWithParentsAndSharedMode) {
	std::string nested = temp.file("a/b/run");
	::setenv("ZL_RUNTIME_DIR", (nested + "/").c_str(), 1);
	EXPECT_EQ(runtimeFolder(), nested);
	struct stat info;
	ASSERT_EQ(::stat(nested.c_str(), &info), 0);
	ASSERT_TRUE(S_ISDIR(info.st_mode));
	mode_t expected = ::geteuid() == 0 ? 01777 : 0755;
	EXPECT_EQ(info.st_mode & 07777, expected);
}

struct FileNameCase {
	const char* name;
	std::string objectName;
	std::string expected;
};

void PrintTo(const FileNameCase& value, std::ostream* out) { *out << value.name; }

class RuntimeFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(RuntimeFileNameTest, EncodesUnsafeBytes) { EXPECT_EQ(runtimeFileName(GetParam().objectName), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
	RuntimeFolder, RuntimeFileNameTest,
	::testing::Values(FileNameCase{"Plain", "Nucleon", "Nucleon"}, FileNameCase{"KeepsDashUnderscoreDot", "a-b_c.d", "a-b_c.d"},
					  FileNameCase{"Slash", "a/b", "a%2Fb"}, FileNameCase{"DotDot", "..", "%2E."},
					  FileNameCase{"LeadingDot", ".x", "%2Ex"}, FileNameCase{"Blank", "Zelmora Muralon", "Zelmora%20Muralon"},
					  FileNameCase{"Backslash", "Global\\x", "Global%5Cx"}, FileNameCase{"Percent", "50%", "50%25"},
					  FileNameCase{"Empty", "", "%"}, FileNameCase{"HighByte", "\xC3\xA9", "%C3%A9"}),
	[](const ::testing::TestParamInfo<FileNameCase>& info) { return info.param.name; });

TEST(RuntimeFolder, LongNamesAreHashedAndStayDistinct) {
	std::string first(300, 'x');
	std::string second = first + "y";
	std::string encodedFirst = runtimeFileName(first);
	std::string encodedSecond = runtimeFileName(second);
	EXPECT_LE(encodedFirst.size(), 200u);
	EXPECT_NE(encodedFirst, encodedSecond);
	EXPECT_EQ(encodedFirst, runtimeFileName(first)) << "stable";
	// Cutting must never split an escape.
	std::string slashes(300, '/');
	std::string encodedSlashes = runtimeFileName(slashes);
	std::string beforeHash = encodedSlashes.substr(0, encodedSlashes.find('~'));
	EXPECT_EQ(beforeHash.size() % 3, 0u) << encodedSlashes;
	EXPECT_EQ(encodedSlashes.find('/'), std::string::npos);
}
