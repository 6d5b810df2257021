/*
 * Checks BPlusTreeFileIO by comparing its calls with the raw bytes of the file. The two
 * constructor numbers fix the layout: that many header records of 12 bytes, then that many 4-byte
 * slots of the free-block list, then the data area. Free blocks live in a set in memory, which
 * open fills from the list and saveFreeBlocks writes back, so tests of persistence save, close and
 * reopen. A fresh file stays empty until a write, and the list is laid out once a write reaches
 * past the header.
 */
#include "Base/BPlusTreeFileIO.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "StorageTestSupport.h"

using namespace Public::Plinth;
using StorageTest::TempDir;
using IOType = BPlusTreeIOOperation::IOType;

namespace {

int code(const ErrorInfo& info) { return static_cast<int>(info.errorCode()); }

std::string le32(int32_t value) {
	uint32_t bits = static_cast<uint32_t>(value);
	std::string bytes(4, '\0');
	// Lowest byte first: 258 gives 02 01 00 00, and -1 gives four bytes of 0xFF. Shifting the
	// unsigned copy avoids sign extension.
	for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
	return bytes;
}

// All blocks left in the set, smallest first; empties it.
std::vector<long> drain(BPlusTreeFileIO& io) {
	std::vector<long> blocks;
	// An ErrorInfo tests true when it carries an error, so the loop ends at the first refused pop,
	// normally that of the empty set.
	long block = 0;
	while (!io.popFreeBlocks(block)) blocks.push_back(block);
	return blocks;
}

}  // namespace

TEST(BPlusTreeFileIO, FreshFileIsEmptyWithNoFreeBlocks) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io;
	ASSERT_EQ(code(io.open(path, true)), 0);
	EXPECT_TRUE(StorageTest::exists(path));
	EXPECT_EQ(io.treeSize(), 0u);
	// A value no pop could have produced here, to show that a refused pop leaves the argument
	// alone.
	long block = 42;
	ErrorInfo popped = io.popFreeBlocks(block);
	EXPECT_EQ(code(popped), -1);
	EXPECT_TRUE(popped.errorMessage().empty());
	EXPECT_EQ(block, 42);
	EXPECT_EQ(code(io.close()), 0);
	// Neither open nor close lays out the list when nothing was written.
	EXPECT_EQ(StorageTest::readFile(path).size(), 0u);
}

struct PositionCase {
	std::string name;
	unsigned headerCount;
	unsigned capacity;
	IOType type;
	unsigned index;
	// Counted in 2-byte words for header records and in bytes for the other types.
	long offset;
	long position;  // where the bytes must land in the file
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.name; }

class BPlusTreePosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(BPlusTreePosition, WritesAndReadsAtTheComputedFilePosition) {
	const PositionCase& c = GetParam();
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io(c.headerCount, c.capacity);
	ASSERT_EQ(code(io.open(path, true)), 0);

	char marker[2] = {'\x5A', '\xA5'};
	ASSERT_EQ(code(io.write(c.index, c.type, c.offset, marker, 2)), 0);
	// Zeros before the marker, but a write that reaches the free-block list of a fresh
	// file lays out the empty list (all slots -1) first.
	const size_t listStart = static_cast<size_t>(c.headerCount) * 12;
	const size_t dataStart = listStart + static_cast<size_t>(c.capacity) * 4;
	const size_t end = static_cast<size_t>(c.position) + 2;
	// A write that ends at or before the list leaves the file at its own end; one that goes
	// further makes it reach at least the start of the data. With 4 records, 3 slots and position
	// 50, the list is 48 to 60 and the write ends at 52, so 60 bytes are expected, with 0xFF
	// around the marker.
	std::string expected(end > listStart ? std::max(end, dataStart) : end, '\0');
	if (end > listStart) std::fill(expected.begin() + static_cast<long>(listStart), expected.begin() + static_cast<long>(dataStart), '\xFF');
	expected.replace(static_cast<size_t>(c.position), 2, marker, 2);
	std::string bytes = StorageTest::readFile(path);
	ASSERT_EQ(bytes.size(), expected.size());
	// The sizes must already be equal, since this form of mismatch does not check the end of the
	// second range. Reporting one position also avoids printing some 400000 bytes.
	auto differs = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
	EXPECT_TRUE(differs.first == bytes.end()) << "first wrong byte at " << (differs.first - bytes.begin());

	char back[2] = {0, 0};
	ASSERT_EQ(code(io.read(c.index, c.type, c.offset, back, 2)), 0);
	EXPECT_EQ(std::string(back, 2), std::string(marker, 2));
	io.close();
}

// Header positions are index * 12 + offset * 2: record 2, offset 1 gives 26, and record 99, offset
// 5 gives 1198. Data starts at 100 * 12 + 100000 * 4 = 401200, so offset 5 lands at 401205.
INSTANTIATE_TEST_SUITE_P(
	Types, BPlusTreePosition,
	::testing::Values(
		PositionCase{"HeaderRecordTwoOffsetOne", 100, 100000, BPlusTreeIOOperation::IOType_Header, 2, 1, 26},
		PositionCase{"HeaderLastRecordLastWord", 100, 100000, BPlusTreeIOOperation::IOType_Header, 99, 5, 1198},
		PositionCase{"DataOffsetFiveDefaultSizes", 100, 100000, BPlusTreeIOOperation::IOType_Data, 0, 5, 401205},
		PositionCase{"DataIgnoresIndex", 4, 3, BPlusTreeIOOperation::IOType_Data, 3, 0, 4 * 12 + 3 * 4},
		PositionCase{"FileOffsetIsAbsolute", 100, 100000, BPlusTreeIOOperation::IOType_File, 7, 5, 5},
		PositionCase{"OtherTypeValueIsAbsolute", 4, 3, static_cast<IOType>(9), 0, 50, 50}),
	[](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

class BPlusTreeIndexLimit : public ::testing::TestWithParam<int> {};

// The index is checked before the type matters: with 4 header records 0 to 3 pass and 4 is
// refused, even for types whose position does not depend on it.
TEST_P(BPlusTreeIndexLimit, IndexEqualToHeaderCountIsRefusedForEveryType) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io(4, 3);
	ASSERT_EQ(code(io.open(path, true)), 0);
	IOType type = static_cast<IOType>(GetParam());
	char bytes[2] = {1, 2};
	EXPECT_EQ(code(io.write(4, type, 0, bytes, 2)), -1);
	EXPECT_EQ(code(io.read(4, type, 0, bytes, 2)), -1);
	EXPECT_EQ(code(io.write(3, type, 0, bytes, 2)), 0) << "the last index is still allowed";
	io.close();
}

INSTANTIATE_TEST_SUITE_P(Types, BPlusTreeIndexLimit, ::testing::Values(0, 1, 2, 7),
						 [](const ::testing::TestParamInfo<int>& info) {
							 return "Type" + std::to_string(info.param);
						 });

TEST(BPlusTreeFileIO, AccessesOutsideTheAddressedAreaAreRefused) {
	TempDir dir;
	BPlusTreeFileIO io(4, 3);
	ASSERT_EQ(code(io.open(dir.file("tree.db"), true)), 0);
	char bytes[12] = {};
	EXPECT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_Header, 0, bytes, 12)), 0) << "a whole record";
	// Offset 5 is byte 10 of the record, and four bytes from there end at 14, past its 12.
	EXPECT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_Header, 5, bytes, 4)), -1) << "into the next record";
	// The place would be byte 10 of the file, which exists but belongs to record 0.
	EXPECT_EQ(code(io.write(1, BPlusTreeIOOperation::IOType_Header, -1, bytes, 2)), -1);
	// The data area starts at 60, so this would hit byte 59, the last of the list.
	EXPECT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_Data, -1, bytes, 1)), -1) << "into the free list";
	io.close();
}

TEST(BPlusTreeFileIO, FreeBlocksSurviveSaveCloseAndReopen) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	{
		BPlusTreeFileIO io(4, 3);
		ASSERT_EQ(code(io.open(path, true)), 0);
		EXPECT_EQ(code(io.pushFreeBlocks(7)), 0);
		EXPECT_EQ(code(io.pushFreeBlocks(3)), 0);
		// Pushing a block that is already free succeeds and changes nothing; the saved list below
		// holds 7 once.
		EXPECT_EQ(code(io.pushFreeBlocks(7)), 0);
		ASSERT_EQ(code(io.saveFreeBlocks(false)), 0);
		ASSERT_EQ(code(io.close()), 0);
	}
	std::string bytes = StorageTest::readFile(path);
	ASSERT_EQ(bytes.size(), 4u * 12 + 3 * 4);
	// Saved in ascending order whatever the order of the pushes, with the unused slot set to -1.
	EXPECT_EQ(bytes.substr(48), le32(3) + le32(7) + le32(-1));

	BPlusTreeFileIO reopened(4, 3);
	ASSERT_EQ(code(reopened.open(path, false)), 0);
	EXPECT_EQ(drain(reopened), (std::vector<long>{3, 7}));
	long block = 0;
	EXPECT_EQ(code(reopened.popFreeBlocks(block)), -1);
	reopened.close();
}

TEST(BPlusTreeFileIO, SaveWithoutChangesWritesNothingUnlessForced) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	// A list in a form save never writes: bytes after the end marker are not 0xFF.
	std::string list = le32(5) + le32(-1) + std::string("\x11\x22\x33\x44", 4);
	// These trailing bytes are the detector: any save would turn them into 0xFF, so a save that
	// wrote can be told from one that did not.
	StorageTest::writeFile(path, std::string(4 * 12, 'h') + list + "data");

	BPlusTreeFileIO io(4, 3);
	ASSERT_EQ(code(io.open(path, false)), 0);
	ASSERT_EQ(code(io.saveFreeBlocks(false)), 0);
	EXPECT_EQ(StorageTest::readFile(path).substr(48, 12), list);

	ASSERT_EQ(code(io.saveFreeBlocks(true)), 0);
	std::string bytes = StorageTest::readFile(path);
	EXPECT_EQ(bytes.substr(48, 12), le32(5) + le32(-1) + le32(-1)) << "the full list of n slots";
	EXPECT_EQ(bytes.substr(60), "data") << "the data area is untouched";
	EXPECT_EQ(bytes.substr(0, 48), std::string(48, 'h'));

	// pop makes the set dirty: the next plain save writes it.
	long block = 0;
	ASSERT_EQ(code(io.popFreeBlocks(block)), 0);
	EXPECT_EQ(block, 5);
	ASSERT_EQ(code(io.saveFreeBlocks(false)), 0);
	// The list is written in full even when the set is empty; otherwise block 5 would be free
	// again after a reopen.
	EXPECT_EQ(StorageTest::readFile(path).substr(48, 12), le32(-1) + le32(-1) + le32(-1));
	io.close();
}

TEST(BPlusTreeFileIO, MoreFreeBlocksThanSlotsKeepsTheRestInMemory) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io(1, 2);
	ASSERT_EQ(code(io.open(path, true)), 0);
	for (long block : {30L, 10L, 20L}) ASSERT_EQ(code(io.pushFreeBlocks(block)), 0);
	ASSERT_EQ(code(io.saveFreeBlocks(false)), 0);
	std::string bytes = StorageTest::readFile(path);
	ASSERT_EQ(bytes.size(), 12u + 2 * 4) << "nothing beyond the two slots";
	// The smallest numbers get the slots. Block 30 stays in the set but is not in the file, so a
	// later open could not learn of it.
	EXPECT_EQ(bytes.substr(12), le32(10) + le32(20));
	EXPECT_EQ(drain(io), (std::vector<long>{10, 20, 30})) << "the block that did not fit is still free";
	io.close();
}

TEST(BPlusTreeFileIO, NegativeBlockNumbersAreRefused) {
	BPlusTreeFileIO io(1, 2);
	// -1 marks the end of the saved list, so it cannot also be a block number.
	EXPECT_EQ(code(io.pushFreeBlocks(-1)), -1);
	EXPECT_EQ(code(io.pushFreeBlocks(-5)), -1);
	EXPECT_EQ(code(io.pushFreeBlocks(0)), 0) << "works without an open file";
	EXPECT_EQ(drain(io), (std::vector<long>{0}));
}

TEST(BPlusTreeFileIO, OpenStartsFromTheOpenedFilesList) {
	TempDir dir;
	std::string first = dir.file("first.db");
	BPlusTreeFileIO io(1, 2);
	ASSERT_EQ(code(io.open(first, true)), 0);
	io.pushFreeBlocks(5);
	io.saveFreeBlocks(false);
	io.close();
	ASSERT_EQ(code(io.open(dir.file("second.db"), true)), 0);
	long block = 0;
	// The same object is reused, so this fails if open added to the old set instead of replacing
	// it.
	EXPECT_EQ(code(io.popFreeBlocks(block)), -1) << "blocks of the first file are not free in the second";
	io.close();
}

TEST(BPlusTreeFileIO, ResetTreeSizeGrowsButNeverShrinks) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io(1, 2);
	ASSERT_EQ(code(io.open(path, true)), 0);
	ASSERT_EQ(code(io.resetTreeSize(0)), 0);
	EXPECT_EQ(StorageTest::readFile(path).size(), 0u) << "size 0 writes nothing";

	ASSERT_EQ(code(io.resetTreeSize(10)), 0);
	EXPECT_EQ(io.treeSize(), 10u);
	std::string bytes = StorageTest::readFile(path);
	// 20 bytes of header and list (12 + 2 * 4) come before the 10 bytes of data.
	ASSERT_EQ(bytes.size(), 20u + 10);
	// Growing writes the character '0' as the new last byte, not a zero byte.
	EXPECT_EQ(bytes.back(), '0');

	// A smaller size is reported as success but changes nothing.
	ASSERT_EQ(code(io.resetTreeSize(4)), 0);
	EXPECT_EQ(io.treeSize(), 10u);
	io.close();
}

TEST(BPlusTreeFileIO, ResetTreeSizeLeavesLiveDataAlone) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io(1, 2);
	ASSERT_EQ(code(io.open(path, true)), 0);
	std::string data = "ABCDEFGHIJ";
	// write takes a pointer to non-const characters, hence &data[0].
	ASSERT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_Data, 0, &data[0], 10)), 0);
	for (unsigned size : {4u, 10u, 1u}) {
		ASSERT_EQ(code(io.resetTreeSize(size)), 0) << size;
		EXPECT_EQ(StorageTest::readFile(path).substr(20), data) << "size " << size;
	}
	ASSERT_EQ(code(io.resetTreeSize(12)), 0);
	// Growing from 10 to 12 puts '0' at offset 11; offset 10 is the gap before it and reads as a
	// zero byte.
	EXPECT_EQ(StorageTest::readFile(path).substr(20), data + std::string(1, '\0') + "0");
	io.close();
}

TEST(BPlusTreeFileIO, NegativeNumbersInADamagedListAreNeverHandedOut) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	// -7 and -2 are skipped, 4 and 9 are taken, and -1 ends the list, so the 3 behind it is not
	// read.
	StorageTest::writeFile(path, std::string(12, 'h') + le32(-7) + le32(4) + le32(-2) + le32(9) + le32(-1) + le32(3));
	BPlusTreeFileIO io(1, 6);
	ASSERT_EQ(code(io.open(path, false)), 0);
	EXPECT_EQ(drain(io), (std::vector<long>{4, 9})) << "the list still ends at -1";
	io.close();
}

// How a fresh file grows past its free-block list before the list was ever saved.
struct GrowthCase {
	std::string name;
	// Returns the error of the growing call, so the test can tell a failed growth from a wrongly
	// laid out list.
	std::function<ErrorInfo(BPlusTreeFileIO&)> grow;
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

class BPlusTreeFreshGrowth : public ::testing::TestWithParam<GrowthCase> {};

// Header 12 bytes, list 3 slots at 12..24, data from 24.
TEST_P(BPlusTreeFreshGrowth, LeavesAnEmptyListThatHandsOutNoBlock) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	{
		BPlusTreeFileIO io(1, 3);
		ASSERT_EQ(code(io.open(path, true)), 0);
		ASSERT_EQ(code(GetParam().grow(io)), 0);
		// Shows that the growth really reached the data area; without that the list would not have
		// to be there.
		EXPECT_GT(io.treeSize(), 0u);
		io.close();
	}
	std::string bytes = StorageTest::readFile(path);
	ASSERT_GT(bytes.size(), 24u);
	EXPECT_EQ(bytes.substr(12, 12), std::string(12, '\xFF')) << "the list area holds -1 in every slot";

	BPlusTreeFileIO reopened(1, 3);
	// A new object has to rely on the file alone, so this checks what was stored and not what the
	// first object remembered.
	ASSERT_EQ(code(reopened.open(path, false)), 0);
	long block = 42;
	EXPECT_EQ(code(reopened.popFreeBlocks(block)), -1) << "handed out block " << block;
	reopened.close();
}

INSTANTIATE_TEST_SUITE_P(
	Growth, BPlusTreeFreshGrowth,
	::testing::Values(GrowthCase{"ResetTreeSize", [](BPlusTreeFileIO& io) { return io.resetTreeSize(10); }},
					  GrowthCase{"DataWrite",
								 [](BPlusTreeFileIO& io) {
									 // Starts 6 bytes into the data, at file position 30, so the
									 // write touches neither the list nor the bytes right after
									 // it.
									 char data[4] = {'d', 'a', 't', 'a'};
									 return io.write(0, BPlusTreeIOOperation::IOType_Data, 6, data, 4);
								 }},
					  GrowthCase{"FileWriteIntoTheData",
								 [](BPlusTreeFileIO& io) {
									 // Position 30 counts from the start of the file and is byte 6
									 // of the data, the same place as in the case before.
									 char data[2] = {'x', 'y'};
									 return io.write(0, BPlusTreeIOOperation::IOType_File, 30, data, 2);
								 }},
					  GrowthCase{"HeaderThenData",
								 [](BPlusTreeFileIO& io) {
									 // Exactly one record: the header write ends at 12, where the
									 // list starts, so laying out the list falls to the data write
									 // that follows.
									 char data[12] = {'h', 'e', 'a', 'd', 'e', 'r', 'r', 'e', 'c', 'o', 'r', 'd'};
									 ErrorInfo header = io.write(0, BPlusTreeIOOperation::IOType_Header, 0, data, 12);
									 if (code(header) != 0) return header;
									 return io.write(0, BPlusTreeIOOperation::IOType_Data, 0, data, 12);
								 }}),
	[](const ::testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

TEST(BPlusTreeFileIO, GrowingAFreshFileKeepsItsDataAndTheListWrittenLater) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	{
		BPlusTreeFileIO io(1, 3);
		ASSERT_EQ(code(io.open(path, true)), 0);
		char header[2] = {'h', 'i'};
		ASSERT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_Header, 0, header, 2)), 0);
		EXPECT_EQ(StorageTest::readFile(path), "hi") << "a header write alone does not lay out the list";
		std::string data = "payload";
		ASSERT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_Data, 0, &data[0], 7)), 0);
		// Saving now has to replace the empty list that the data write laid out, without moving
		// the payload behind it.
		ASSERT_EQ(code(io.pushFreeBlocks(5)), 0);
		ASSERT_EQ(code(io.saveFreeBlocks(false)), 0);
		io.close();
	}
	EXPECT_EQ(StorageTest::readFile(path),
			  std::string("hi") + std::string(10, '\0') + le32(5) + le32(-1) + le32(-1) + "payload");
}

// Lists no save writes: zeros where an earlier build left a hole, numbers out of order.
TEST(BPlusTreeFileIO, AListOutOfAscendingOrderHandsOutNoBlock) {
	// One number out of order discards the whole list: with 8, 3 not even 8 is handed out. Zeros
	// count as a repeated 0. Handing out such blocks could overwrite live data.
	struct Case {
		const char* name;
		std::string list;
	};
	const Case cases[] = {
		{"zeros of a never written list", std::string(12, '\0')},
		{"a repeated number", le32(4) + le32(4) + le32(-1)},
		{"a smaller number after a larger", le32(8) + le32(3) + le32(-1)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		std::string path = dir.file("tree.db");
		StorageTest::writeFile(path, std::string(12, 'h') + c.list + "live data");
		BPlusTreeFileIO io(1, 3);
		ASSERT_EQ(code(io.open(path, false)), 0);
		EXPECT_EQ(drain(io), std::vector<long>{});
		io.close();
	}
}

// A sparse file whose data area is 5 bytes longer than 32 bits can count.
TEST(BPlusTreeFileIO, ADataAreaBeyondThirtyTwoBitsIsNeverReportedShort) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	const long dataOffset = 12 + 3 * 4;
	// This is 4294967301; cut to 32 bits it would read as a size of 5. The sum needs a 64-bit
	// long.
	const long beyond = static_cast<long>(std::numeric_limits<unsigned>::max()) + 1 + 5;
	StorageTest::writeFile(path, std::string(12, 'h') + le32(-1) + le32(-1) + le32(-1));
	// Extending by truncate leaves a hole, so the file takes hardly any disk space despite its 4
	// GB length.
	ASSERT_EQ(::truncate(path.c_str(), dataOffset + beyond), 0);

	BPlusTreeFileIO io(1, 3);
	ASSERT_EQ(code(io.open(path, false)), 0);
	// A size that does not fit is reported as the largest unsigned value.
	EXPECT_EQ(io.treeSize(), std::numeric_limits<unsigned>::max());
	io.close();
}

TEST(BPlusTreeFileIO, WritesThatWouldGrowTheDataAreaPastThirtyTwoBitsAreRefused) {
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io(1, 3);
	ASSERT_EQ(code(io.open(path, true)), 0);
	const long limit = static_cast<long>(std::numeric_limits<unsigned>::max());
	char bytes[2] = {'a', 'b'};
	// Two bytes from limit - 1 end at limit + 1, one byte more than an unsigned size can count.
	EXPECT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_Data, limit - 1, bytes, 2)), -1);
	// The same place given from the start of the file: 24 bytes of header and list come before the
	// data.
	EXPECT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_File, 24 + limit - 1, bytes, 2)), -1);
	// The refusal comes before the empty list is laid out; otherwise the file would hold 24 bytes.
	EXPECT_EQ(std::filesystem::file_size(path), 0u);
	io.close();
}

struct FarOffsetCase {
	std::string name;
	IOType type;
	long offset;
	unsigned length;
};

void PrintTo(const FarOffsetCase& c, std::ostream* out) { *out << c.name; }

class BPlusTreeFarOffset : public ::testing::TestWithParam<FarOffsetCase> {};

// Places whose file position cannot be formed are refused before anything is touched.
TEST_P(BPlusTreeFarOffset, IsRefusedAndWritesNothing) {
	const FarOffsetCase& c = GetParam();
	TempDir dir;
	std::string path = dir.file("tree.db");
	BPlusTreeFileIO io(4, 3);
	ASSERT_EQ(code(io.open(path, true)), 0);
	// Must be at least as long as the longest length in the cases, which is 14.
	char bytes[16] = {};
	EXPECT_EQ(code(io.write(0, c.type, c.offset, bytes, c.length)), -1);
	EXPECT_EQ(code(io.read(0, c.type, c.offset, bytes, c.length)), -1);
	EXPECT_EQ(StorageTest::readFile(path).size(), 0u);
	io.close();
}

const long longMax = std::numeric_limits<long>::max();

// Each case would overflow or leave its area. Twice longMax / 2 + 1 no longer fits a long; 14
// bytes exceed a 12-byte record. For DataEndPastTheLimit the data starts at 60, so the position is
// longMax - 2, which still fits, but adding the 4 bytes does not.
INSTANTIATE_TEST_SUITE_P(
	Limits, BPlusTreeFarOffset,
	::testing::Values(FarOffsetCase{"HeaderOffsetWhoseDoubleOverflows", BPlusTreeIOOperation::IOType_Header, longMax / 2 + 1, 2},
					  FarOffsetCase{"HeaderOffsetNearTheLimit", BPlusTreeIOOperation::IOType_Header, longMax - 1, 2},
					  FarOffsetCase{"HeaderLongerThanARecord", BPlusTreeIOOperation::IOType_Header, 0, 14},
					  FarOffsetCase{"DataOffsetAtTheLimit", BPlusTreeIOOperation::IOType_Data, longMax, 1},
					  FarOffsetCase{"DataEndPastTheLimit", BPlusTreeIOOperation::IOType_Data, longMax - 4 * 12 - 3 * 4 - 2, 4},
					  FarOffsetCase{"FileEndPastTheLimit", BPlusTreeIOOperation::IOType_File, longMax - 1, 4}),
	[](const ::testing::TestParamInfo<FarOffsetCase>& info) { return info.param.name; });

struct FailureCase {
	std::string name;
	// Gets an object that is not open yet and the folder; a case that needs an open file opens it
	// itself.
	std::function<ErrorInfo(BPlusTreeFileIO&, const TempDir&)> run;
	int expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class BPlusTreeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BPlusTreeFailure, ReportsItsCodeWithAnEmptyMessage) {
	TempDir dir;
	BPlusTreeFileIO io(4, 3);
	ErrorInfo result = GetParam().run(io, dir);
	EXPECT_EQ(code(result), GetParam().expected);
	EXPECT_TRUE(result.errorMessage().empty());
	// Also reached with the file never opened, which close has to accept.
	io.close();
}

// Calls on a closed object and a missing file without create give -1. A file that cannot be
// created gives -602, and a read that gets fewer bytes than asked gives -604.
INSTANTIATE_TEST_SUITE_P(
	Codes, BPlusTreeFailure,
	::testing::Values(
		FailureCase{"OpenMissingWithoutCreate",
					[](BPlusTreeFileIO& io, const TempDir& dir) { return io.open(dir.file("missing.db"), false); }, -1},
		FailureCase{"CreateInMissingFolder",
					[](BPlusTreeFileIO& io, const TempDir& dir) { return io.open(dir.file("no/such/tree.db"), true); },
					-602},
		FailureCase{"ReadWhenClosed",
					[](BPlusTreeFileIO& io, const TempDir&) {
						char byte = 0;
						return io.read(0, BPlusTreeIOOperation::IOType_Data, 0, &byte, 1);
					},
					-1},
		FailureCase{"WriteWhenClosed",
					[](BPlusTreeFileIO& io, const TempDir&) {
						char byte = 0;
						return io.write(0, BPlusTreeIOOperation::IOType_Data, 0, &byte, 1);
					},
					-1},
		FailureCase{"SaveWhenClosed", [](BPlusTreeFileIO& io, const TempDir&) { return io.saveFreeBlocks(true); }, -1},
		FailureCase{"ResetSizeWhenClosed", [](BPlusTreeFileIO& io, const TempDir&) { return io.resetTreeSize(5); },
					-1},
		FailureCase{"ReadPastTheEnd",
					[](BPlusTreeFileIO& io, const TempDir& dir) {
						io.open(dir.file("tree.db"), true);
						char bytes[4] = {1, 2, 3, 4};
						// Two bytes are stored and four are read back, so the read starts inside
						// the data and runs past its end.
						io.write(0, BPlusTreeIOOperation::IOType_Data, 0, bytes, 2);
						return io.read(0, BPlusTreeIOOperation::IOType_Data, 0, bytes, 4);
					},
					-604}),
	[](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(BPlusTreeFileIO, SecondOpenIsRefusedAndKeepsTheFirstFile) {
	TempDir dir;
	std::string first = dir.file("first.db");
	std::string second = dir.file("second.db");
	BPlusTreeFileIO io(1, 1);
	ASSERT_EQ(code(io.open(first, true)), 0);
	EXPECT_EQ(code(io.open(second, true)), -1);
	// The refusal must come before the second path is touched, or an empty file would be left
	// there.
	EXPECT_FALSE(StorageTest::exists(second));
	char byte = 'x';
	ASSERT_EQ(code(io.write(0, BPlusTreeIOOperation::IOType_File, 0, &byte, 1)), 0);
	EXPECT_EQ(StorageTest::readFile(first), "x");
	EXPECT_EQ(code(io.close()), 0);
	EXPECT_EQ(code(io.close()), 0) << "closing twice is fine";
}

TEST(BPlusTreeFileIO, ConcurrentPushesAreAllKept) {
	BPlusTreeFileIO io(1, 1);
	std::vector<std::thread> threads;
	// Each thread pushes its own range, 0 to 499 up to 1500 to 1999, so no number repeats and a
	// lost push shows as a count below 2000.
	for (long t = 0; t < 4; ++t) {
		threads.emplace_back([&io, t] {
			for (long i = 0; i < 500; ++i) io.pushFreeBlocks(t * 500 + i);
		});
	}
	// All pushes have to be finished before the set is drained, or late ones would be missed.
	for (std::thread& thread : threads) thread.join();
	std::vector<long> blocks = drain(io);
	ASSERT_EQ(blocks.size(), 2000u);
	EXPECT_EQ(blocks.front(), 0);
	EXPECT_EQ(blocks.back(), 1999);
}
