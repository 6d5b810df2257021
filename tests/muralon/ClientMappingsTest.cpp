/*
 * Checks the shared memory segments that carry a host's, a tray's and a screen's data between
 * processes. The tests create a segment here, then look at it through a second QSharedMemory
 * attached under the same name or through a helper program, and compare the 32-bit words and the
 * payload seen there. The fixture gives each of its tests a fresh folder in ZL_RUNTIME_DIR and
 * takes the variable away afterwards. The checks of names, word layout and process ids do without
 * it.
 */
#include "Muralon/ClientMappings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSharedMemory>

#include "Protocol/ZLPacket.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

using namespace Zelmora::Muralon;
using Zelmora::Protocol::ZLProtoMuralonCreateInfo;

namespace {

// A separate program, its path set at build time. Its first argument picks the role, "host" or
// "read-screen", and its exit code tells the test what it found.
const char* const helperPath = ZL_MAPPINGS_HELPER;
const int helperTimeoutMs = 10000;

::testing::AssertionResult succeeded(const Public::Plinth::ErrorInfo& result) {
	if (!result.error()) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << result.errorMessage();
}

class ClientMappingsTest : public ::testing::Test {
protected:
	// A failed step ends SetUp before the environment changes, and googletest then skips the test
	// body but still runs TearDown, where unsetting a variable that is not set does no harm.
	void SetUp() override {
		ASSERT_FALSE(folder.path().empty());
		runtime = folder.file("run");
		// The sticky, world-writable mode of /tmp, reduced by the umask as usual.
		ASSERT_EQ(::mkdir(runtime.c_str(), 01777), 0);
		::setenv("ZL_RUNTIME_DIR", runtime.c_str(), 1);
	}
	void TearDown() override { ::unsetenv("ZL_RUNTIME_DIR"); }

	// The helper gets this path as its last argument. Waiting for the file keeps the test from
	// looking before the host process has got that far.
	bool ready() const { return ::access(folder.file("ready").c_str(), F_OK) == 0; }

	// Tests vary the name to tell records of the same id apart, as when a second create for
	// "scr-1" must not replace "Left wall".
	ZLProtoMuralonCreateInfo record(const std::string& id, const std::string& name) {
		ZLProtoMuralonCreateInfo info;
		info.systemInfo.address = "127.0.0.1";
		info.virtualScreen.config.id = id;
		info.virtualScreen.config.name = name;
		return info;
	}

	ZlTest::TempDir folder{"muralontest"};
	std::string runtime;
};

struct NameCase {
	std::string name;
	std::string actual;
	std::string expected;
};

// Must stay in the namespace of NameCase: googletest finds it by argument-dependent lookup and
// otherwise prints the raw bytes of the struct.
void PrintTo(const NameCase& nameCase, std::ostream* out) { *out << nameCase.name; }

class ClientMappingNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ClientMappingNameTest, FollowsTheNamingRule) { EXPECT_EQ(GetParam().actual, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
	Names, ClientMappingNameTest,
	::testing::Values(NameCase{"host", hostMappingName("Zelmora Muralon"), "Global\\Zelmora Muralon"},
					  NameCase{"tray", trayMappingName("Zelmora Muralon"), "Global\\Zelmora Muralon Tray"},
					  NameCase{"screen", screenSegmentName("screen 1"), "Global\\screen 1"}),
	[](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(ClientMappingWordTest, WordsAreLittleEndianAtTheirOffsets) {
	unsigned char bytes[8] = {};
	// The lowest byte 0x04 lands at index 4 and the highest, 0x01, at index 7. Byte 0 staying zero
	// shows that the offset counts bytes, not words.
	writeWord(bytes, 4, 0x01020304u);
	EXPECT_EQ(bytes[4], 0x04);
	EXPECT_EQ(bytes[7], 0x01);
	EXPECT_EQ(bytes[0], 0x00);
	EXPECT_EQ(readWord(bytes, 4), 0x01020304u);
}

TEST_F(ClientMappingsTest, TheHostMappingCarriesLanguageAndProcessId) {
	QSharedMemory host;
	ASSERT_TRUE(succeeded(createHostMapping(host, "Svc Muralon", 3, 4242)));
	EXPECT_EQ(host.size(), hostMappingSize);
	QSharedMemory reader;
	setMappingKey(reader, hostMappingName("Svc Muralon"));
	ASSERT_TRUE(reader.attach(QSharedMemory::ReadOnly));
	EXPECT_EQ(readWord(reader.constData(), hostLanguageIndexOffset), 3u);
	EXPECT_EQ(readWord(reader.constData(), hostProcessIdOffset), 4242u);
	// Six more words, at offsets 8 to 28, must read as zero.
	for (size_t offset = 8; offset < 32; offset += 4) EXPECT_EQ(readWord(reader.constData(), offset), 0u);
}

TEST_F(ClientMappingsTest, ANewHostReusesAMappingThatAnotherProcessKeptOpen) {
	// Declared outside the block so that it stays attached when oldHost is destroyed and so keeps
	// the segment alive.
	QSharedMemory reader;
	{
		QSharedMemory oldHost;
		ASSERT_TRUE(succeeded(createHostMapping(oldHost, "Svc Muralon", 1, 100)));
		setMappingKey(reader, hostMappingName("Svc Muralon"));
		ASSERT_TRUE(reader.attach(QSharedMemory::ReadOnly));
	}
	EXPECT_TRUE(hostMappingExists("Svc Muralon")) << "kept by the reader";
	QSharedMemory newHost;
	ASSERT_TRUE(succeeded(createHostMapping(newHost, "Svc Muralon", 2, 200)));
	// The reader never attached again, so seeing 2 and 200 proves that the new host wrote into the
	// existing segment instead of making another.
	EXPECT_EQ(readWord(reader.constData(), hostLanguageIndexOffset), 2u);
	EXPECT_EQ(readWord(reader.constData(), hostProcessIdOffset), 200u);
}

TEST_F(ClientMappingsTest, AHostKilledWithSigkillLeavesNoHostMapping) {
	ZlTest::ChildProcess host;
	ASSERT_TRUE(host.start(helperPath, {"host", "Svc Muralon", "5", folder.file("ready")})) << host.error();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return ready(); }, 5000));
	EXPECT_TRUE(hostMappingExists("Svc Muralon"));
	// SIGKILL cannot be caught, so the host runs no destructor or exit handler. The mapping must
	// be gone all the same.
	host.stop(SIGKILL);
	EXPECT_FALSE(hostMappingExists("Svc Muralon"));
	QSharedMemory watchdog;
	setMappingKey(watchdog, hostMappingName("Svc Muralon"));
	EXPECT_FALSE(watchdog.attach(QSharedMemory::ReadOnly));
}

TEST_F(ClientMappingsTest, TheTrayMappingStartsWithoutExitRequest) {
	QSharedMemory tray;
	ASSERT_TRUE(succeeded(createTrayMapping(tray, "Svc Muralon", 77)));
	EXPECT_EQ(readWord(tray.constData(), trayProcessIdOffset), 77u);
	EXPECT_EQ(readWord(tray.constData(), trayExitRequestOffset), 0u);
	QSharedMemory stopper;
	setMappingKey(stopper, trayMappingName("Svc Muralon"));
	// Needs ReadWrite, as this side writes the exit request. The tray then reads 1 through its own
	// attachment because both map the same memory.
	ASSERT_TRUE(stopper.attach(QSharedMemory::ReadWrite));
	writeWord(stopper.data(), trayExitRequestOffset, 1);
	EXPECT_EQ(readWord(tray.constData(), trayExitRequestOffset), 1u);
}

TEST_F(ClientMappingsTest, ADisplayProcessReadsTheCreateRecord) {
	QSharedMemory segment;
	ASSERT_TRUE(succeeded(createScreenSegment(segment, "scr-1", record("scr-1", "Left wall"))));
	std::string payload;
	ASSERT_TRUE(readScreenSegmentPayload(segment, payload));
	// The first header word holds the payload's length, the second is zero.
	EXPECT_EQ(readWord(segment.constData(), 0), payload.size());
	EXPECT_EQ(readWord(segment.constData(), 4), 0u);
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read-screen", "scr-1", "Left wall"}, helperTimeoutMs), 0);
	// Code 3 answers a screen for which no segment was created, unlike the 4 for a segment whose
	// length word is refused.
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read-screen", "scr-2", "Left wall"}, helperTimeoutMs), 3);
	QSharedMemory second;
	// Unlike the host mapping, a screen segment that exists is not taken over: the second create
	// fails and leaves the record readable.
	EXPECT_FALSE(succeeded(createScreenSegment(second, "scr-1", record("scr-1", "again"))));
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read-screen", "scr-1", "Left wall"}, helperTimeoutMs), 0) << "the first record stays";
}

TEST_F(ClientMappingsTest, ALengthWordPastTheSegmentsEndIsRefused) {
	QSharedMemory segment;
	ASSERT_TRUE(succeeded(createScreenSegment(segment, "scr-1", record("scr-1", "Left wall"))));
	// Taken from the real size, since the system may round a segment up. This is the largest
	// length that fits behind the header, so room passes and room + 1 must not.
	const uint32_t room = static_cast<uint32_t>(segment.size()) - screenSegmentHeaderSize;
	std::string payload;
	writeWord(segment.data(), 0, room);
	EXPECT_TRUE(readScreenSegmentPayload(segment, payload)) << "a payload up to the end";
	EXPECT_EQ(payload.size(), room);
	writeWord(segment.data(), 0, room + 1);
	EXPECT_FALSE(readScreenSegmentPayload(segment, payload));
	// A bounds check that adds the header size in 32 bits would wrap here: 0xFFFFFFFF + 8 is 7,
	// which looks small enough.
	writeWord(segment.data(), 0, 0xFFFFFFFFu);
	EXPECT_FALSE(readScreenSegmentPayload(segment, payload));
	EXPECT_EQ(ZlTest::runProgram(helperPath, {"read-screen", "scr-1", "Left wall"}, helperTimeoutMs), 4);
}

TEST(ClientProcessIdTest, OnlyProcessesOfTheOwnExecutableAreActedOn) {
	EXPECT_TRUE(isOwnExecutableProcess(static_cast<uint32_t>(::getpid())));
	ZlTest::ChildProcess other;
	ASSERT_TRUE(other.start("/bin/sleep", {"30"})) << other.error();
	EXPECT_FALSE(isOwnExecutableProcess(static_cast<uint32_t>(other.pid())));
	EXPECT_FALSE(isOwnExecutableProcess(0));
	// As a signed pid this is -1, and kill() takes 0 and -1 as groups of processes, so neither may
	// count as an own process.
	EXPECT_FALSE(isOwnExecutableProcess(0xFFFFFFFFu));
}

}  // namespace
