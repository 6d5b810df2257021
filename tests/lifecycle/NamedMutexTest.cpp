/*
 * Checks that a named mutex shuts out other processes and other objects in the same process, comes
 * free when its holder dies, and keeps its lock files in the runtime folder under encoded names.
 * The fixture points ZL_RUNTIME_DIR at a temporary folder and hands the same value to the helper
 * processes, so both sides contend for the same lock files. Tests read another process's view from
 * the helper's exit code and wait for a file it writes before relying on its hold. A derived
 * fixture forks a child that switches to another account, to try the folder and its lock files
 * from outside.
 */
#include "Plinth/Mutex.h"

#include "LifecycleTestSupport.h"
#include "Plinth/RuntimeFolder.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace LifecycleTest;
using Public::Plinth::NamedMutex;
using Public::Plinth::runtimeFileName;
using Public::Plinth::machineRuntimeFolder;
using Public::Plinth::runtimeFolder;

namespace {

// Each test gets its own runtime folder, for itself and for the helpers it starts.
class NamedMutexTest : public ::testing::Test {
protected:
	// Runs before the test body builds a mutex, so the folder is already redirected by then. The
	// folder itself is not made here: creating it is left to the code under test or to the test.
	void SetUp() override {
		ASSERT_FALSE(temp.path().empty());
		runtime = temp.file("run");
		::setenv("ZL_RUNTIME_DIR", runtime.c_str(), 1);
		environment = {{"ZL_RUNTIME_DIR", runtime}};
	}
	void TearDown() override { ::unsetenv("ZL_RUNTIME_DIR"); }

	// 0 means the helper got the mutex, 1 that it was busy. Other results are kept apart, so a
	// helper that failed is not read as busy: a negative code becomes -1, and a code such as 127
	// becomes -2.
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
	// One leave ends the hold although tryEnter succeeded twice: entries are not counted.
	mutex.leave();
	EXPECT_EQ(tryInHelper("Nucleon"), 0);
}

// The hold belongs to the object, not to the process or thread: both calls come from this thread,
// yet the second object is refused.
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
	// Without this wait the attempt below could come before the helper holds the mutex, and
	// succeed.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return fileExists(ready); }, 5000)) << "running: " << holder.running();
	NamedMutex mutex("Nucleon");
	EXPECT_FALSE(mutex.tryEnter());
	holder.signal(SIGKILL);
	int exitCode = -1;
	ASSERT_TRUE(holder.waitExit(5000, exitCode));
	// The object that was refused above is tried again, so a failed attempt must leave it usable.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return mutex.tryEnter(); }, 5000));
}

TEST_F(NamedMutexTest, ChildOfTheHolderDoesNotKeepIt) {
	// Adopt the orphaned grandchild so that it can be reaped here.
	ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
	std::string ready = temp.file("ready");
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(helperPath(), {"mutex-hold-spawn", "Nucleon", ready}, std::string(), environment)) << holder.error();
	// The file carries the grandchild's process id, so its existence is not enough; wait until it
	// has content.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return !ZlTest::readTextFile(ready).empty(); }, 5000)) << "running: " << holder.running();
	pid_t grandchild = std::atoi(ZlTest::readTextFile(ready).c_str());
	ASSERT_GT(grandchild, 0);
	holder.signal(SIGKILL);
	int exitCode = -1;
	ASSERT_TRUE(holder.waitExit(5000, exitCode));
	NamedMutex mutex("Nucleon");
	EXPECT_TRUE(ZlTest::waitUntil([&] { return mutex.tryEnter(); }, 5000));
	// Signal 0 delivers nothing and just checks that the process exists. Had the grandchild gone
	// too, a free mutex would say nothing about holds passed on to children.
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
	// Searches from the parent of the runtime folder, so that a file made by "../escape" would be
	// found. The mutexes are gone by now; their files are expected to remain.
	for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
		if (entry.is_regular_file()) files.insert(entry.path().string());
	}
	// Seven names must give seven files. Fewer would mean that two names share a lock or that a
	// file landed outside the temporary folder.
	EXPECT_EQ(files.size(), std::size(names));
	for (const std::string& file : files) {
		EXPECT_EQ(std::filesystem::path(file).parent_path().string(), runtime) << file;
		EXPECT_EQ(std::filesystem::path(file).filename().string().rfind("mutex-", 0), 0u) << file;
	}
}

TEST_F(NamedMutexTest, RuntimeFolderIsCreatedWithParentsWritableByItsOwnerOnly) {
	std::string nested = temp.file("a/b/run");
	::setenv("ZL_RUNTIME_DIR", (nested + "/").c_str(), 1);
	// This call creates the folder, so it must come before stat. The trailing slash set above must
	// be gone from the result.
	EXPECT_EQ(machineRuntimeFolder(), nested);
	struct stat info;
	ASSERT_EQ(::stat(nested.c_str(), &info), 0);
	ASSERT_TRUE(S_ISDIR(info.st_mode));
	mode_t expected = ::geteuid() == 0 ? 0755 : 0700;
	// The mask 07777 takes in the set-id and sticky bits, which must be clear as well.
	EXPECT_EQ(info.st_mode & 07777, expected);
}

// Another account, as root can be: "nobody", taken on by a forked child.
class ForeignAccountTest : public NamedMutexTest {
protected:
	void SetUp() override {
		if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
		struct passwd* entry = ::getpwnam("nobody");
		if (entry == nullptr) GTEST_SKIP() << "no account nobody";
		user = entry->pw_uid;
		group = entry->pw_gid;
		NamedMutexTest::SetUp();
		// Reachable for the other account: only the runtime folder's own mode keeps it out.
		ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
	}
	void TearDown() override {
		// A pid of -1 would make kill signal every process that root can reach, so child must be
		// -1 or 0 whenever there is nothing to end. TearDown also runs after a skipped SetUp,
		// where child still has its initial -1.
		if (child > 0) {
			::kill(child, SIGKILL);
			::waitpid(child, nullptr, 0);
		}
		NamedMutexTest::TearDown();
	}

	// Starts body as the other account; its exit code is what wait() returns. Only system
	// calls in there: the child of a threaded process.
	template <typename Body>
	void start(Body body) {
		child = ::fork();
		if (child == 0) {
			// The user id goes last: once root is given up, the groups can no longer be changed.
			// 99 marks a failed switch, apart from the codes the bodies return. _exit keeps the
			// child from running the test program's exit handlers.
			if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(99);
			::_exit(body());
		}
	}
	// Gives -1 when the child was ended by a signal or did not end within ten seconds, so neither
	// passes for an exit code.
	int wait() {
		int status = -1;
		bool ended = ZlTest::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
		child = -1;
		return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}
	int asOther(int (*body)(const std::string&), const std::string& path) {
		// Capturing by reference works across the fork because the child has its own copy of this
		// stack frame.
		start([&] { return body(path); });
		return wait();
	}

	// 0 when the account was refused, 1 when it opened path, 2 on another error.
	static int opens(const std::string& path) {
		// With O_CREAT one probe serves both questions: whether an existing lock file can be
		// opened, and whether a missing one can be placed in the folder.
		int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW, 0644);
		return fd >= 0 ? 1 : errno == EACCES ? 0 : 2;
	}

	uid_t user = 0;
	gid_t group = 0;
	pid_t child = -1;
};

TEST_F(ForeignAccountTest, TheRuntimeFolderAndItsLockFilesKeepOtherAccountsOut) {
	NamedMutex mutex("Nucleon");
	// Entering and leaving once makes the folder and the lock file that are examined below.
	ASSERT_TRUE(mutex.tryEnter());
	mutex.leave();
	std::string lock = runtime + "/mutex-" + runtimeFileName("Nucleon") + ".lock";
	struct stat info;
	ASSERT_EQ(::stat(lock.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0600u);
	// flock accepts a descriptor opened just for reading, so the account must be denied reading
	// too, not merely writing.
	EXPECT_EQ(asOther(opens, lock), 0) << "another account opened the lock file, so it could hold it";
	EXPECT_EQ(asOther(opens, runtime + "/mutex-" + runtimeFileName("Other") + ".lock"), 0)
		<< "another account placed a file in the folder";
	EXPECT_TRUE(mutex.tryEnter());
}

TEST_F(ForeignAccountTest, ALockFileOfAnotherAccountIsNotTakenForTheName) {
	// A folder shared like /tmp, where the other account made the lock file first and holds it.
	ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
	// mkdir's mode is cut by the umask; chmod sets the shared, sticky mode exactly.
	ASSERT_EQ(::chmod(runtime.c_str(), 01777), 0);
	std::string lock = runtime + "/mutex-" + runtimeFileName("Nucleon") + ".lock";
	int ready[2];
	ASSERT_EQ(::pipe(ready), 0);
	start([&] {
		// O_EXCL makes sure the file is the other account's own. The byte is sent after flock
		// succeeds, and pause keeps the lock held until TearDown kills the child.
		int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0644);
		if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 3;
		char done = 1;
		if (::write(ready[1], &done, 1) != 1) return 4;
		::pause();
		return 0;
	});
	char done = 0;
	ASSERT_EQ(::read(ready[0], &done, 1), 1) << "the other account could not hold the lock file";
	::close(ready[0]);
	::close(ready[1]);

	NamedMutex mutex("Nucleon");
	Public::Plinth::ErrorInfo failure;
	EXPECT_EQ(mutex.tryTake(&failure), NamedMutex::Attempt::NotOpened) << "the other account's hold was taken for ours";
	EXPECT_TRUE(failure.error());
}

struct FileNameCase {
	const char* name;
	std::string objectName;
	std::string expected;
};

// GoogleTest finds this through the type's namespace and shows the case name instead of the raw
// bytes.
void PrintTo(const FileNameCase& value, std::ostream* out) { *out << value.name; }

class RuntimeFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(RuntimeFileNameTest, EncodesUnsafeBytes) { EXPECT_EQ(runtimeFileName(GetParam().objectName), GetParam().expected); }

// Encoding works byte by byte, so the two bytes of one accented letter give two escapes. Of "..",
// just the leading dot is escaped, which is enough to stop it naming the parent folder. A percent
// sign is escaped too, so the "%" for an empty name cannot be confused with the name "%", which
// becomes "%25".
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
	// Both names exceed the limit and agree in their first 300 characters, so a plain cut would
	// make them equal; the hash has to tell them apart.
	std::string second = first + "y";
	std::string encodedFirst = runtimeFileName(first);
	std::string encodedSecond = runtimeFileName(second);
	EXPECT_LE(encodedFirst.size(), 200u);
	EXPECT_NE(encodedFirst, encodedSecond);
	EXPECT_EQ(encodedFirst, runtimeFileName(first)) << "stable";
	// Cutting must never split an escape.
	std::string slashes(300, '/');
	std::string encodedSlashes = runtimeFileName(slashes);
	// Each slash becomes three characters, 900 in all before the cut. A part of 100 characters
	// would end in a lone "%", so the length must divide by three.
	std::string beforeHash = encodedSlashes.substr(0, encodedSlashes.find('~'));
	EXPECT_EQ(beforeHash.size() % 3, 0u) << encodedSlashes;
	EXPECT_EQ(encodedSlashes.find('/'), std::string::npos);
}
