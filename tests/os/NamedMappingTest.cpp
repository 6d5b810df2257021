/*
 * Creates named shared mappings in the test process and checks them from outside through a helper
 * program, whose exit code says whether it attached and read the expected word. The two sides meet
 * through ZL_RUNTIME_DIR: the name and that folder give a key file, and the key file gives the
 * System V segment. The fixture therefore sets the variable before a mapping is made, and tests
 * that need two folders switch it between calls. Killed holders, hard-linked key files and changed
 * file owners produce the states in which a segment exists but must not be taken for the name.
 */
#include "os/NamedMapping.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSharedMemory>

#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

using namespace Zelmora::Os;

namespace {

::testing::AssertionResult succeeded(const Public::Plinth::ErrorInfo& result) {
	// Hands the error's own message to the assertion, so a failed set-up names its cause in the
	// test log.
	if (!result.error()) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << result.errorMessage();
}

const char* const helperPath = ZL_NAMED_MAPPING_HELPER;
// Bounds the helper runs that end by themselves. The "hold" mode never returns, so it is started
// as a ChildProcess and stopped by a signal instead.
const int helperTimeoutMs = 10000;

// Each test gets its own runtime folder, open to other accounts like the real one.
class NamedMappingTest : public ::testing::Test {
protected:
	// The folders get their modes by chmod because the umask may take bits away from the mode
	// given to mkdir. The sticky bit in 01777 lets any account create key files while keeping it
	// from removing those of others. An ASSERT that fails here keeps the test body from running.
	void SetUp() override {
		ASSERT_FALSE(folder.path().empty());
		runtime = folder.file("run");
		ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
		ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
		ASSERT_EQ(::chmod(runtime.c_str(), 01777), 0);
		::setenv("ZL_RUNTIME_DIR", runtime.c_str(), 1);
	}
	void TearDown() override { ::unsetenv("ZL_RUNTIME_DIR"); }

	// The segment that Qt keys with the mapping's key file, seen without the os layer.
	int rawSegmentId(const std::string& name) {
		// ftok needs an existing file, and shmget with size 0 and no flags only looks up, so this
		// never creates a segment. A result of -1 means that either the key file or the segment is
		// absent.
		key_t key = ::ftok(namedMappingKey(name).toStdString().c_str(), 'Q');
		return key == -1 ? -1 : ::shmget(key, 0, 0);
	}

	// The mapping must be attached and hold at least four bytes.
	uint32_t word0(QSharedMemory& memory) {
		uint32_t word = 0;
		std::memcpy(&word, memory.constData(), sizeof(word));
		return word;
	}

	ZlTest::TempDir folder{"ostest"};
	// Holds only the mappings' key files. The helpers' ready files go one level up, into the
	// temporary folder itself.
	std::string runtime;
};

struct KeyCase {
	std::string name;
	std::string mappingName;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the object's
// raw bytes.
void PrintTo(const KeyCase& keyCase, std::ostream* out) { *out << keyCase.name; }

class NamedMappingKeyTest : public NamedMappingTest, public ::testing::WithParamInterface<KeyCase> {};

// Only computes keys and creates no mapping. The last check matters most for the long name: it has
// 7 + 400 = 407 characters, so a key cut to a fixed length would be the same with and without the
// added "x".
TEST_P(NamedMappingKeyTest, StaysInsideTheRuntimeFolder) {
	QFileInfo key(namedMappingKey(GetParam().mappingName));
	EXPECT_EQ(key.absolutePath().toStdString(), runtime);
	EXPECT_NE(key.fileName(), ".");
	EXPECT_NE(key.fileName(), "..");
	EXPECT_FALSE(key.fileName().contains('/'));
	EXPECT_EQ(namedMappingKey(GetParam().mappingName), namedMappingKey(GetParam().mappingName)) << "stable";
	EXPECT_NE(namedMappingKey(GetParam().mappingName), namedMappingKey(GetParam().mappingName + "x"));
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits. The long mapping name exceeds the 255 bytes that common Linux file systems allow for one
// file name, so it cannot serve as a file name unchanged.
INSTANTIATE_TEST_SUITE_P(Names, NamedMappingKeyTest,
						 ::testing::Values(KeyCase{"hostMapping", "Global\\Zelmora Muralon"},
										   KeyCase{"trayMapping", "Global\\Zelmora Muralon Tray"},
										   KeyCase{"parentFolders", "Global\\..\\..\\etc\\passwd"},
										   KeyCase{"slashes", "../../etc/passwd"},
										   KeyCase{"dotOnly", ".."},
										   KeyCase{"empty", ""},
										   KeyCase{"long", "Global\\" + std::string(400, 'a')}),
						 [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Replacing each unsafe byte by an underscore would turn both names of each pair into "a_b" and
// let two mappings share a key. The key must therefore also depend on the original bytes.
TEST_F(NamedMappingTest, NamesThatDifferOnlyInUnsafeBytesGetDifferentKeys) {
	EXPECT_NE(namedMappingKey("Global\\a b"), namedMappingKey("Global\\a_b"));
	EXPECT_NE(namedMappingKey("Global\\a/b"), namedMappingKey("Global\\a\\b"));
}

TEST_F(NamedMappingTest, AnotherProcessReadsWhatTheCreatorWrote) {
	QSharedMemory memory;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(memory, "Global\\shared", 32, MappingAccess::Creator)));
	uint32_t word = 4711;
	std::memcpy(memory.data(), &word, sizeof(word));
	EXPECT_TRUE(namedMappingExists("Global\\shared"));
	// The helper exits with 0 only if it attached and found 4711. A wrong word would give 4, and a
	// refused attach gives 3, as expected after the detach below.
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", "Global\\shared", "4711"}, helperTimeoutMs), 0);
	// The helper has already exited, so this is the last attachment, and the name must stop
	// existing with it.
	memory.detach();
	EXPECT_FALSE(namedMappingExists("Global\\shared"));
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", "Global\\shared", "4711"}, helperTimeoutMs), 3);
}

TEST_F(NamedMappingTest, ACreatorKilledWithSigkillLeavesNoMappingBehind) {
	const std::string name = "Global\\killed";
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(helperPath, {"hold", name, "17", folder.file("ready")})) << holder.error();
	// The holder creates the ready file after writing its word, so once the file is there the
	// mapping is complete.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return ::access(folder.file("ready").c_str(), F_OK) == 0; }, 5000));
	EXPECT_TRUE(namedMappingExists(name));

	// 128 + 9 = 137 is the shell's way to report death by SIGKILL. It confirms that the holder was
	// killed while waiting and had no chance to detach by itself.
	EXPECT_EQ(holder.stop(SIGKILL), 128 + SIGKILL);
	// The segment outlives its killed creator: only the attach-count rule hides it.
	EXPECT_NE(rawSegmentId(name), -1);
	EXPECT_FALSE(namedMappingExists(name));

	// The attach must fail as if the name had never existed, and the dead creator's segment and
	// key file must be gone afterwards.
	QSharedMemory reader;
	setNativeKey(reader, name);
	EXPECT_FALSE(reader.attach(QSharedMemory::ReadOnly));
	EXPECT_EQ(reader.error(), QSharedMemory::NotFound);
	EXPECT_EQ(rawSegmentId(name), -1) << "the stale segment is removed";
	EXPECT_FALSE(QFileInfo::exists(namedMappingKey(name))) << "and its key file";

	QSharedMemory fresh;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(fresh, name, 32, MappingAccess::Creator)));
	// The kernel fills a new segment with zeros, so a 17 here would mean that the killed holder's
	// memory was taken over.
	EXPECT_EQ(word0(fresh), 0u) << "a new mapping, not the dead one";
}

TEST_F(NamedMappingTest, AMappingStaysWhileAnotherHolderLives) {
	const std::string name = "Global\\heldTwice";
	ZlTest::ChildProcess holder;
	ASSERT_TRUE(holder.start(helperPath, {"hold", name, "23", folder.file("ready")})) << holder.error();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return ::access(folder.file("ready").c_str(), F_OK) == 0; }, 5000));

	// The holder is alive, so this call must open its segment and leave the 23 in place. The
	// segment then has two attachments.
	QSharedMemory second;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(second, name, 32, MappingAccess::Creator)));
	EXPECT_EQ(word0(second), 23u) << "the existing mapping is reused";
	// Drops the attachments from two to one. The remaining one must keep the mapping visible here
	// and readable by a third process.
	holder.stop(SIGKILL);

	EXPECT_TRUE(namedMappingExists(name));
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", name, "23"}, helperTimeoutMs), 0);
}

// The first object stays attached, so the 8-byte mapping is live and may not be replaced as stale.
// A caller that asked for 32 bytes would reach past its end, so the refusal must also leave the
// second object detached.
TEST_F(NamedMappingTest, AnExistingMappingSmallerThanAskedIsRefused) {
	QSharedMemory first;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(first, "Global\\small", 8, MappingAccess::Creator)));
	QSharedMemory second;
	Public::Plinth::ErrorInfo result = createOrOpenNamedMapping(second, "Global\\small", 32, MappingAccess::Creator);
	EXPECT_TRUE(result.error());
	EXPECT_FALSE(second.isAttached());
}

// Unlike the test of the killed creator, nothing looks the name up between the two holders, so the
// second creation itself has to deal with the stale segment.
TEST_F(NamedMappingTest, ARecreatedMappingIsFoundAfterTheStaleOneWasRemoved) {
	const std::string name = "Global\\again";
	{
		ZlTest::ChildProcess holder;
		ASSERT_TRUE(holder.start(helperPath, {"hold", name, "5", folder.file("ready")})) << holder.error();
		ASSERT_TRUE(ZlTest::waitUntil([&] { return ::access(folder.file("ready").c_str(), F_OK) == 0; }, 5000));
		holder.stop(SIGKILL);
	}
	::unlink(folder.file("ready").c_str());
	// The first holder's ready file had to be unlinked before this start. Otherwise the wait would
	// end at once, perhaps before the 6 was written.
	ZlTest::ChildProcess next;
	ASSERT_TRUE(next.start(helperPath, {"hold", name, "6", folder.file("ready")})) << next.error();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return ::access(folder.file("ready").c_str(), F_OK) == 0; }, 5000));
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", name, "6"}, helperTimeoutMs), 0);
	next.stop(SIGKILL);
	// Nothing is attached here: setting the key alone must clear away what the second killed
	// holder left, since no other call follows before the check.
	QSharedMemory sweep;
	setNativeKey(sweep, name);
	EXPECT_EQ(rawSegmentId(name), -1) << "nothing is left behind";
}

// ftok keeps only part of an inode, so two key files can key one segment; a hard link
// to the other's key file makes that meeting certain.
struct ClashCase {
	std::string name;
	// Where the other mapping lives: this runtime folder or another one.
	bool otherFolder;
	// May equal the name under test when the folders differ, so the name alone cannot tell whose
	// segment a key file leads to.
	std::string otherName;
};

void PrintTo(const ClashCase& clash, std::ostream* out) { *out << clash.name; }

class NamedMappingClashTest : public NamedMappingTest, public ::testing::WithParamInterface<ClashCase> {
protected:
	// Affects only later lookups of names. Mappings that are already attached stay attached.
	void useFolder(const std::string& path) { ::setenv("ZL_RUNTIME_DIR", path.c_str(), 1); }
};

TEST_P(NamedMappingClashTest, AKeyFileThatKeysAnotherNamesSegmentNeitherSharesNorLosesIt) {
	const std::string name = "Global\\clashing";
	std::string otherRuntime = runtime;
	if (GetParam().otherFolder) {
		otherRuntime = folder.file("other");
		ASSERT_EQ(::mkdir(otherRuntime.c_str(), 01777), 0);
	}
	useFolder(otherRuntime);
	QSharedMemory other;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(other, GetParam().otherName, 32, MappingAccess::Creator)));
	uint32_t word = 77;
	std::memcpy(other.data(), &word, sizeof(word));
	// The key path and the segment id are taken before the folder is switched back, because both
	// lookups use the folder that is current at the time of the call.
	std::string otherKey = namedMappingKey(GetParam().otherName).toStdString();
	int otherId = rawSegmentId(GetParam().otherName);
	useFolder(runtime);
	// link fails if the target exists, so this must come before anything creates the name's own
	// key file. Both paths then share one inode, from which ftok computes the same key.
	ASSERT_EQ(::link(otherKey.c_str(), namedMappingKey(name).toStdString().c_str()), 0);
	ASSERT_EQ(rawSegmentId(name), otherId) << "the keys meet";

	EXPECT_FALSE(namedMappingExists(name));
	QSharedMemory reader;
	setNativeKey(reader, name);
	EXPECT_FALSE(reader.attach(QSharedMemory::ReadOnly)) << "attached to the other name's memory";
	EXPECT_EQ(reader.error(), QSharedMemory::NotFound);
	// Exit code 3 shows that the attach itself was refused. A helper that reached the other
	// mapping would find its 77 and exit with 0.
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", name, "77"}, helperTimeoutMs), 3);

	QSharedMemory mine;
	// Success needs a new key file under this name: the linked one would keep giving the other
	// segment's key, and writing into it would also change the other mapping's file.
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(mine, name, 32, MappingAccess::Creator)));
	EXPECT_EQ(word0(mine), 0u) << "a segment of its own";
	EXPECT_NE(rawSegmentId(name), otherId);
	word = 99;
	std::memcpy(mine.data(), &word, sizeof(word));
	EXPECT_EQ(word0(other), 77u);
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", name, "99"}, helperTimeoutMs), 0);
	// The other name has to be looked up from its own folder again. For the case with equal names,
	// the current folder would give the new mapping with 99 instead.
	useFolder(otherRuntime);
	EXPECT_EQ(rawSegmentId(GetParam().otherName), otherId) << "the other mapping keeps its key";
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", GetParam().otherName, "77"}, helperTimeoutMs), 0);
	useFolder(runtime);
}

INSTANTIATE_TEST_SUITE_P(Clashes, NamedMappingClashTest,
						 ::testing::Values(ClashCase{"anotherNameInTheSameFolder", false, "Global\\holder"},
										   ClashCase{"theSameNameInAnotherFolder", true, "Global\\clashing"}),
						 [](const ::testing::TestParamInfo<ClashCase>& info) { return info.param.name; });

// Access for other accounts can only be tried by root, which may switch accounts.
class NamedMappingAccessTest : public NamedMappingTest {
protected:
	void SetUp() override {
		if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
		NamedMappingTest::SetUp();
		session = folder.file("session");
		ASSERT_EQ(::mkdir(session.c_str(), 0700), 0);
		// The owner of this folder is what marks 64123 as the session user. The test process
		// itself stays root.
		ASSERT_EQ(::chown(session.c_str(), sessionUser, sessionUser), 0);
		const char* previous = std::getenv("XDG_RUNTIME_DIR");
		// Copied because the setenv that follows may invalidate the pointer from getenv.
		if (previous != nullptr) savedRuntimeDir = previous;
		::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
	}
	void TearDown() override {
		if (savedRuntimeDir.empty())
			::unsetenv("XDG_RUNTIME_DIR");
		else
			::setenv("XDG_RUNTIME_DIR", savedRuntimeDir.c_str(), 1);
		NamedMappingTest::TearDown();
	}

	// Plain numbers that need no account entry. The helper and chown use the same number for user
	// and group.
	const uid_t sessionUser = 64123;
	const uid_t otherUser = 64124;
	std::string session;
	std::string savedRuntimeDir;
};

TEST_F(NamedMappingAccessTest, SessionAccessAdmitsRootAndTheSessionUserOnly) {
	const std::string name = "Global\\sessionOnly";
	QSharedMemory memory;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(memory, name, 32, MappingAccess::Session)));
	struct shmid_ds info;
	// Also fails when the segment is absent, since the id is then -1.
	ASSERT_EQ(::shmctl(rawSegmentId(name), IPC_STAT, &info), 0);
	// The kernel keeps status flags above the nine permission bits, hence the mask. Root creates
	// the segment, yet its owner must be the session user, or mode 0600 would shut that user out.
	EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
	EXPECT_EQ(info.shm_perm.uid, sessionUser);

	EXPECT_EQ(ZlTest::runProgram(helperPath, {"attach-as", std::to_string(sessionUser), name}, helperTimeoutMs), 0);
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"attach-as", std::to_string(otherUser), name}, helperTimeoutMs), 3);
	// Nothing was written, so the word is still 0. Root gets in despite mode 0600 because its
	// privileges override the permission bits.
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read", name, "0"}, helperTimeoutMs), 0) << "root";
}

TEST_F(NamedMappingAccessTest, AKeyFileOwnedByAnotherAccountIsNotTakenForTheName) {
	const std::string name = "Global\\planted";
	QSharedMemory memory;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(memory, name, 32, MappingAccess::Creator)));
	// As if the other account had placed the file, record and all, before us.
	ASSERT_EQ(::chown(namedMappingKey(name).toStdString().c_str(), otherUser, otherUser), 0);
	// The mapping is still attached and the key file's content is unchanged, so its owner is the
	// only reason left to refuse the name.
	EXPECT_FALSE(namedMappingExists(name));
	QSharedMemory reader;
	setNativeKey(reader, name);
	EXPECT_FALSE(reader.attach(QSharedMemory::ReadOnly));
	EXPECT_EQ(reader.error(), QSharedMemory::NotFound);
}

TEST_F(NamedMappingAccessTest, CreatorAccessKeepsOtherAccountsOut) {
	const std::string name = "Global\\creatorOnly";
	QSharedMemory memory;
	ASSERT_TRUE(succeeded(createOrOpenNamedMapping(memory, name, 32, MappingAccess::Creator)));
	// The same account is admitted under Session access. Here the segment belongs to root, which
	// created it, so the attach must be refused.
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"attach-as", std::to_string(sessionUser), name}, helperTimeoutMs), 3);
}

}  // namespace
