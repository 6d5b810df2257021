// The codec against the nlohmann-json reference codec it replaced: the same bytes for every
// structure and value, and the same verdict and value for every input, odd ones included.
#include "PacketTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace ProtocolTest {
namespace {

class EncodingAgrees : public ::testing::TestWithParam<TypeCase> {};

// Compares a default object first, then objects filled from three seeds, so both untouched and
// populated fields go through the two encoders. The filled text is also decoded into a default
// object.
TEST_P(EncodingAgrees, SameBytesAsTheReference) {
	const TypeOps& ops = *GetParam().ops;
	std::shared_ptr<ZLPacket> empty = ops.makeDefault();
	EXPECT_EQ(ZLPacket::serializeAsString(empty.get()), ops.referenceEncode(*empty));
	for (int seed : {1, 7, 123456}) {
		std::shared_ptr<ZLPacket> filled = ops.makeFilled(seed);
		const std::string text = ZLPacket::serializeAsString(filled.get());
		EXPECT_EQ(text, ops.referenceEncode(*filled)) << "seed " << seed;
		std::shared_ptr<ZLPacket> decoded = ops.makeDefault();
		// Stops the test on failure, since comparing the fields of a half-decoded object would
		// only add noise.
		ASSERT_TRUE(ZLPacket::parseFromString(text, decoded.get(), true));
		// Compares fields rather than text, which can reveal a field that both encoders leave out
		// and that the byte comparison would therefore miss.
		EXPECT_TRUE(ops.sameFields(*decoded, *filled));
	}
}

std::string typeCaseName(const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllTypes, EncodingAgrees, ::testing::ValuesIn(allTypeCases()), typeCaseName);

// Takes raw bit patterns instead of evenly spread numbers, so subnormals, infinities and NaNs can
// turn up too. The fixed seed gives the same sequence on each run, so the index printed on a
// failure is enough to find the values again.
TEST(EncodingAgrees, FloatsHaveTheReferenceDigits) {
	std::mt19937 random(2024);
	ZLProtoPlayerDigitalZoom zoom;
	// Values where the choice of digits or notation is delicate: both zeros, the smallest
	// subnormal, the smallest normal and the largest float, and powers of ten where fixed and
	// exponent notation may change over.
	const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 1e-45f, 1.17549435e-38f, 3.4028235e38f, 1e15f,
							 1e16f, 123456789.0f, 0.0001f, 0.00001f, 2.5f, 1e-5f};
	for (size_t i = 0; i < 200000; ++i) {
		uint32_t bits[3] = {uint32_t(random()), uint32_t(random()), uint32_t(random())};
		float values[3];
		// Copies the bits unchanged into floats; reading them through a cast pointer would break
		// the aliasing rules.
		std::memcpy(values, bits, sizeof(values));
		// The first 15 rounds swap a listed value into the first slot, while the other two slots
		// stay random.
		if (i < sizeof(special) / sizeof(special[0])) values[0] = special[i];
		zoom.zoom = values[0];
		zoom.x = values[1];
		zoom.y = values[2];
		// Ends at the first mismatch, so a general formatting difference does not print up to
		// 200000 failures.
		ASSERT_EQ(ZLPacket::serializeAsString(&zoom), reference::encodePacket(zoom)) << i;
	}
}

TEST(EncodingAgrees, EveryByteOfTextHasTheReferenceForm) {
	ZLProtoString text;
	for (int c = 0; c < 256; ++c) {
		// Puts each byte value between two plain letters. Values from 128 up are not valid UTF-8
		// in that position, and 0 stays in the text because a single char is appended, not a C
		// string.
		text.value = std::string("a") + char(c) + "b";
		EXPECT_EQ(ZLPacket::serializeAsString(&text), reference::encodePacket(text)) << c;
	}
	// Multi-byte cases the loop above cannot form: valid sequences of two, three and four bytes,
	// malformed ones, one cut off at the end of the text, and a byte order mark.
	for (const char* value : {"", "\xc3\xbc\xe2\x9c\x93\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xc0\xaf", "ok\xe2\x82",
							  "\x7f\x1f\"\\/", "\xef\xbb\xbf"}) {
		text.value = value;
		EXPECT_EQ(ZLPacket::serializeAsString(&text), reference::encodePacket(text)) << value;
	}
	ZLProtoVideoCommand command;
	for (size_t length : {0, 1, 2, 3, 4, 5, 300}) {
		std::string bytes;
		// The product wraps at 256, so i = 7 gives 259 - 256 = 3. As 37 is odd, the first 256
		// bytes are all different, and the length of 300 covers every byte value.
		for (size_t i = 0; i < length; ++i) bytes.push_back(char(i * 37));
		command.body = Public::Plinth::SharedBuffer(bytes);
		EXPECT_EQ(ZLPacket::serializeAsString(&command), reference::encodePacket(command)) << length;
	}
}

// Decodes input as typeName with both codecs into filled targets; they must agree on the
// verdict and on the value (by its encoding) afterwards.
void expectSameDecoding(const std::string& typeName, const std::string& input) {
	const TypeOps& ops = typeOps(typeName);
	// Both targets start with the same non-default content, so a decoder that clears a field the
	// input does not mention differs from one that leaves it alone.
	std::shared_ptr<ZLPacket> fast = ops.makeFilled(3);
	std::shared_ptr<ZLPacket> slow = ops.makeFilled(3);
	bool fastOk = ZLPacket::parseFromString(input, fast.get(), true);
	bool slowOk = ops.referenceDecode(input, *slow);
	EXPECT_EQ(fastOk, slowOk) << typeName << " " << input.substr(0, 300);
	// Uses the reference encoder for both objects, so a difference can only come from decoding.
	// This also runs when both refuse the input: what a failed decode leaves behind must match as
	// well.
	EXPECT_EQ(ops.referenceEncode(*fast), ops.referenceEncode(*slow)) << typeName << " " << input.substr(0, 300);
}

struct InputCase {
	std::string name;
	std::string typeName;
	// A std::string rather than a C string, because some rows contain NUL bytes in the middle.
	std::string input;
};

void PrintTo(const InputCase& row, std::ostream* out) { *out << row.name; }

class DecodingAgrees : public ::testing::TestWithParam<InputCase> {};

TEST_P(DecodingAgrees, SameVerdictAndValue) { expectSameDecoding(GetParam().typeName, GetParam().input); }

// For example, nested(2) gives "[[]]".
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const InputCase kInputCases[] = {
	// Repeated members: the last one counts, also a bad one after a good one and the reverse.
	{"DuplicateMember", "ZLProtoRect", R"({"type":"ZLProtoRect","left":1,"left":2})"},
	{"DuplicateMemberBadFirst", "ZLProtoRect", R"({"type":"ZLProtoRect","left":"x","left":2})"},
	{"DuplicateMemberBadLast", "ZLProtoRect", R"({"type":"ZLProtoRect","left":2,"left":"x"})"},
	{"DuplicateType", "ZLProtoRect", R"({"type":"ZLProtoRect","type":"ZLProtoMuralonHost","left":1})"},
	{"DuplicateTypeRightLast", "ZLProtoRect", R"({"type":"x","type":"ZLProtoRect","left":1})"},
	{"DuplicateNested", "ZLProtoMuralonMonitor",
	 R"({"type":"ZLProtoMuralonMonitor","rect":{"left":1},"rect":{"top":2}})"},
	{"DuplicateBase64Member", "ZLProtoString", R"({"type":"ZLProtoString","value":{"base64":"AA==","base64":"aGk="}})"},
	{"DuplicateList", "ZLProtoTourPlanInfo", R"({"type":"ZLProtoTourPlanInfo","texts":["a",1],"texts":["b"]})"},
	// Large integers: beyond 64 bits they are floats, into integer fields out of range.
	{"Uint64Max", "ZLProtoCameraId", R"({"type":"ZLProtoCameraId","id":18446744073709551615})"},
	{"TwoToThe64", "ZLProtoCameraId", R"({"type":"ZLProtoCameraId","id":18446744073709551616})"},
	{"Below64Bits", "ZLProtoCameraId", R"({"type":"ZLProtoCameraId","id":-9223372036854775809})"},
	{"HugeIntegerIntoFloat", "ZLProtoPlayerDigitalZoom",
	 R"({"type":"ZLProtoPlayerDigitalZoom","zoom":123456789012345678901234567890})"},
	{"HugeNegativeIntoFloat", "ZLProtoPlayerDigitalZoom", R"({"type":"ZLProtoPlayerDigitalZoom","x":-99999999999999999999})"},
	{"HugeIntegerUnknown", "ZLProtoRect", R"({"type":"ZLProtoRect","left":4,"n":[1,123456789012345678901234567890]})"},
	{"HugeIntegerInString", "ZLProtoString", R"({"type":"ZLProtoString","value":"123456789012345678901234567890"})"},
	{"IntegerBeyondDouble", "ZLProtoPlayerDigitalZoom", "{\"type\":\"ZLProtoPlayerDigitalZoom\",\"zoom\":1" +
															std::string(400, '0') + "}"},
	{"ExponentOverflow", "ZLProtoPlayerDigitalZoom", R"({"type":"ZLProtoPlayerDigitalZoom","zoom":1e400})"},
	{"ExponentUnderflow", "ZLProtoPlayerDigitalZoom", R"({"type":"ZLProtoPlayerDigitalZoom","zoom":1e-400})"},
	{"NegativeZero", "ZLProtoPlayerDigitalZoom", R"({"type":"ZLProtoPlayerDigitalZoom","zoom":-0,"x":-0.0})"},
	{"LeadingZero", "ZLProtoRect", R"({"type":"ZLProtoRect","left":01})"},
	{"FloatForms", "ZLProtoPlayerDigitalZoom", R"({"type":"ZLProtoPlayerDigitalZoom","zoom":1E+2,"x":2.5e-3,"y":0.1e1})"},
	// Surrogates and UTF-8
	{"SurrogatePair", "ZLProtoString", R"({"type":"ZLProtoString","value":"\ud83d\ude00"})"},
	{"LoneHighSurrogate", "ZLProtoString", R"({"type":"ZLProtoString","value":"\ud800"})"},
	{"LoneLowSurrogate", "ZLProtoString", R"({"type":"ZLProtoString","value":"\udc00"})"},
	{"HighThenOther", "ZLProtoString", R"({"type":"ZLProtoString","value":"\ud800\u0041"})"},
	{"LoneSurrogateInKey", "ZLProtoRect", R"({"type":"ZLProtoRect","\ud800":1})"},
	{"RawSurrogateBytes", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":\"\xed\xa0\x80\"}"},
	{"OverlongBytes", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":\"\xc0\xaf\"}"},
	{"InvalidByteOutsideStrings", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\xff\"left\":1}"},
	{"EscapedNul", "ZLProtoString", R"({"type":"ZLProtoString","value":"a\u0000b"})"},
	{"RawControlCharacter", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":\"a\tb\"}"},
	{"EscapedKey", "ZLProtoRect", R"({"type":"ZLProtoRect","l\u0065ft":7})"},
	{"TypeUnderscoreKey", "ZLProtoLayoutNodeSource", R"({"type":"ZLProtoLayoutNodeSource","type_":2,"type":"ZLProtoLayoutNodeSource"})"},
	// Framing
	{"ByteOrderMark", "ZLProtoRect", "\xef\xbb\xbf{\"type\":\"ZLProtoRect\",\"left\":1}"},
	{"NulAfterObject", "ZLProtoRect", std::string("{\"type\":\"ZLProtoRect\",\"left\":1}") + '\0' + "trailing"},
	{"NulInsideObject", "ZLProtoRect", std::string("{\"type\":\"ZLProtoRect\",") + '\0' + "\"left\":1}"},
	{"NulInsideString", "ZLProtoString", std::string("{\"type\":\"ZLProtoString\",\"value\":\"a") + '\0' + "b\"}"},
	{"Whitespace", "ZLProtoRect", " \t\r\n{ \"type\" : \"ZLProtoRect\" , \"left\" : 1 } \n"},
	{"TwoObjects", "ZLProtoRect", R"({"type":"ZLProtoRect"}{"type":"ZLProtoRect"})"},
	{"NotAnObject", "ZLProtoRect", "null"},
	// Nesting at and beyond the limit
	{"Depth64", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"x\":" + nested(63) + "}"},
	{"Depth65", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"x\":" + nested(64) + "}"},
	{"Depth40000", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"x\":" + nested(40000) + "}"},
	{"DeepInsideString", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":\"" + nested(100) + "\"}"},
};

std::string inputName(const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Inputs, DecodingAgrees, ::testing::ValuesIn(kInputCases), inputName);

// The fuzzing corpus of the structure decoder, where there is one: every file as every type, and
// as the type its first line names.
TEST(DecodingAgrees, FuzzCorpus) {
	const std::filesystem::path folder = std::filesystem::path(ZL_SOURCE_DIR) / "tests/fuzz/corpus/structure";
	// GTEST_SKIP returns from the test, so a checkout without the corpus reports a skip and not a
	// failure.
	if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
	size_t files = 0;
	for (const auto& entry : std::filesystem::directory_iterator(folder)) {
		if (!entry.is_regular_file()) continue;
		// Binary mode keeps line endings and other bytes exactly as they are stored.
		std::ifstream in(entry.path(), std::ios::binary);
		std::stringstream bytes;
		bytes << in.rdbuf();
		const std::string content = bytes.str();
		// Adds the file name to each failure reported in this iteration, including those raised
		// inside expectSameDecoding.
		SCOPED_TRACE(entry.path().filename().string());
		for (const TypeCase& row : allTypeCases()) expectSameDecoding(row.name, content);
		size_t newline = content.find('\n');
		if (newline != std::string::npos) {
			for (const TypeCase& row : allTypeCases()) {
				// The whole first line must equal the type name, so a longer name with the same
				// beginning does not match. For "ZLProtoRect\n{}" the input is then "{}". A file
				// whose first line names no listed type is only tried as a whole, above.
				if (content.compare(0, newline, row.name) == 0) expectSameDecoding(row.name, content.substr(newline + 1));
			}
		}
		++files;
	}
	// A folder that exists but holds no regular files fails here instead of passing without having
	// compared anything.
	EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace ProtocolTest
