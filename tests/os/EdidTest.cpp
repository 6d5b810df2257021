// EDID base blocks to monitor device ids, and the ids of a whole monitor list.
#include "os/Edid.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/DisplayMonitors.h"
#include "os/FakeDisplayMonitors.h"
#include "ZlTestSupport/EdidBlock.h"

using namespace Zelmora::Os;
using ZlTest::EdidFields;
using ZlTest::edidBlock;

namespace {

// Without a descriptor the serial in the id comes from the number; a descriptor with visible text
// takes precedence over it.
EdidFields fields(const std::string& manufacturer, uint16_t product, uint32_t serial, const std::string& descriptor = "",
			  int slot = 3) {
	EdidFields result;
	result.manufacturer = manufacturer;
	result.productCode = product;
	result.serialNumber = serial;
	result.serialDescriptor = descriptor;
	result.serialSlot = slot;
	return result;
}

// Takes the block by value, so the shared source block stays intact. The checksum is not adjusted;
// a caller that wants it to fit must change byte 127 as well.
std::vector<uint8_t> withByte(std::vector<uint8_t> block, size_t offset, uint8_t value) {
	block[offset] = value;
	return block;
}

// Cuts the block or pads it with zeros, depending on size.
std::vector<uint8_t> resized(std::vector<uint8_t> block, size_t size) {
	block.resize(size, 0);
	return block;
}

struct EdidCase {
	std::string name;
	std::vector<uint8_t> block;
	std::string expectedId;  // empty: refused
};

// Lets GoogleTest print a failing case by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const EdidCase& c) { return out << c.name; }

class EdidTest : public ::testing::TestWithParam<EdidCase> {};

TEST_P(EdidTest, GivesTheDeviceIdOrRefuses) {
	const EdidCase& c = GetParam();
	EdidIdentity identity;
	bool parsed = parseEdid(c.block, identity);
	// An empty expectedId stands for refusal, so parsing must succeed exactly when an id is
	// expected.
	ASSERT_EQ(parsed, !c.expectedId.empty());
	if (parsed) {
		EXPECT_EQ(edidDeviceId(identity), c.expectedId);
	}
}

// A valid block that several cases copy and damage. The product code appears in the id as four
// capital hex digits, A0C3, and the serial number in decimal.
const std::vector<uint8_t> plain = edidBlock(fields("DEL", 0xa0c3, 811095372));

// The blanks around " 12AB " are dropped, and 13 characters fill a descriptor completely. In
// LetterOutOfRange byte 9 goes from 0xAC to 0, so the block's sum falls by 172; adding the same
// 172 to byte 127 restores it modulo 256, and the refusal can come only from the letters.
INSTANTIATE_TEST_SUITE_P(
	Blocks, EdidTest,
	::testing::Values(
		EdidCase{"SerialNumberWithoutDescriptor", plain, "MONITOR\\DELA0C3\\811095372"},
		EdidCase{"SerialDescriptorWins", edidBlock(fields("GSM", 0x5b7f, 7, "SN-0042")), "MONITOR\\GSM5B7F\\SN-0042"},
		EdidCase{"DescriptorInAnEarlierSlot", edidBlock(fields("ABC", 0x0001, 7, " 12AB ", 1)), "MONITOR\\ABC0001\\12AB"},
		EdidCase{"FullLengthDescriptor", edidBlock(fields("ZZZ", 0xffff, 0, "ABCDEFGHIJKLM")), "MONITOR\\ZZZFFFF\\ABCDEFGHIJKLM"},
		EdidCase{"BlankDescriptorFallsBackToTheNumber", edidBlock(fields("ABC", 0x00af, 0, "   ")), "MONITOR\\ABC00AF\\0"},
		EdidCase{"ExtensionBlocksAreIgnored", resized(plain, 256), "MONITOR\\DELA0C3\\811095372"},
		EdidCase{"BadChecksum", withByte(plain, 127, static_cast<uint8_t>(plain[127] + 1)), ""},
		EdidCase{"ShortBlock", resized(plain, 127), ""},
		EdidCase{"Empty", {}, ""},
		EdidCase{"WrongHeader", withByte(plain, 0, 0x01), ""},
		// Letter 0 is no letter; the checksum is made to fit so only the letters are wrong.
		EdidCase{"LetterOutOfRange", withByte(withByte(plain, 9, 0x00), 127, static_cast<uint8_t>(plain[127] + plain[9])), ""}),
	[](const ::testing::TestParamInfo<EdidCase>& info) { return info.param.name; });

// Every truncation of a valid block is refused; every block with one byte changed and
// the checksum made to fit again is either refused or read as three capital letters and
// a printable serial.
TEST(EdidDamageTest, DamagedBlocksAreRefusedOrReadSafely) {
	std::vector<uint8_t> block = edidBlock(fields("GSM", 0x5b7f, 7, "SN-0042"));
	for (size_t size = 0; size < block.size(); ++size) {
		std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<long>(size));
		EdidIdentity identity;
		EXPECT_FALSE(parseEdid(cut, identity)) << size;
	}
	// Stops before byte 127, the checksum, because that byte is recomputed for each change. 127
	// offsets with 3 patterns give 381 damaged blocks.
	for (size_t offset = 0; offset < 127; ++offset) {
		for (uint8_t flip : {0x01, 0x5a, 0xff}) {
			std::vector<uint8_t> damaged = block;
			damaged[offset] ^= flip;
			// Takes the byte's change off the checksum so that the sum stays 0 modulo 256. For
			// example, 0x10 flipped by 0xff becomes 0xef, a rise of 0xdf, and the checksum falls
			// by 0xdf, wrapping if needed. Otherwise the checksum test would refuse each block
			// before the other checks were reached.
			damaged[127] = static_cast<uint8_t>(damaged[127] - (damaged[offset] - block[offset]));
			EdidIdentity identity;
			if (!parseEdid(damaged, identity)) continue;
			SCOPED_TRACE("byte " + std::to_string(offset) + " flipped by " + std::to_string(flip));
			ASSERT_EQ(identity.manufacturer.size(), 3u);
			for (char letter : identity.manufacturer) EXPECT_TRUE(letter >= 'A' && letter <= 'Z');
			EXPECT_LE(identity.serialText.size(), 13u);
			for (char c : identity.serialText) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
		}
	}
}

// An empty edid stands for a monitor that reports none.
Monitor monitorOn(const std::string& output, const std::vector<uint8_t>& edid) {
	Monitor monitor = FakeDisplayMonitors::monitor(output, 0, 0, 1920, 1080);
	monitor.edid = edid;
	return monitor;
}

struct IdsCase {
	std::string name;
	std::vector<Monitor> monitors;
	std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& out, const IdsCase& c) { return out << c.name; }

class MonitorDeviceIdsTest : public ::testing::TestWithParam<IdsCase> {};

// Compares the whole list, so the ids must also come in the order of the monitors.
TEST_P(MonitorDeviceIdsTest, NamesEachMonitorOnce) { EXPECT_EQ(monitorDeviceIds(GetParam().monitors), GetParam().expected); }

// Same manufacturer and product as second, so the serial alone tells the two ids apart.
const std::vector<uint8_t> first = edidBlock(fields("ABC", 0x1234, 1, "S1"));
const std::vector<uint8_t> second = edidBlock(fields("ABC", 0x1234, 2, "S2"));

// The first monitor with a given text keeps it bare, and later ones get their output name
// appended, as in S1 and then S1\HDMI-2. A block cut to 100 bytes is refused by the parser, so
// that monitor falls back to its output name just like one without an EDID.
INSTANTIATE_TEST_SUITE_P(
	Lists, MonitorDeviceIdsTest,
	::testing::Values(
		IdsCase{"EdidGivesTheIdWhateverTheOutput",
				{monitorOn("DP-2", first), monitorOn("HDMI-1", second)},
				{"MONITOR\\ABC1234\\S1", "MONITOR\\ABC1234\\S2"}},
		IdsCase{"WithoutEdidTheOutputName", {monitorOn("screen", {}), monitorOn("HDMI-1", first)}, {"screen", "MONITOR\\ABC1234\\S1"}},
		IdsCase{"UnreadableEdidCountsAsNone", {monitorOn("HDMI-1", resized(first, 100))}, {"HDMI-1"}},
		IdsCase{"EqualTextsGetTheOutputNameOnTheLaterOnes",
				{monitorOn("HDMI-1", first), monitorOn("HDMI-2", first), monitorOn("DP-1", first)},
				{"MONITOR\\ABC1234\\S1", "MONITOR\\ABC1234\\S1\\HDMI-2", "MONITOR\\ABC1234\\S1\\DP-1"}},
		IdsCase{"NoMonitors", {}, {}}),
	[](const ::testing::TestParamInfo<IdsCase>& info) { return info.param.name; });

}  // namespace
