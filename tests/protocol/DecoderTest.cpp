// The decoder: every failure leaves the target as it was; the accepted forms; bytes that
// are not UTF-8 travel losslessly.
#include "PacketTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

namespace ProtocolTest {
namespace {

// Drives the packet decoder from three tables of cases and checks the outcome through the encoder
// or the decoded fields. Rejected inputs run against a filled target whose encoding is taken
// before and after, while accepted inputs run against a fresh one that a callback in the row
// inspects. String cases encode raw bytes, look at the JSON form chosen for them, then decode
// back. Single tests cover lists, buffers, nested bodies and floats.
std::string encode(const ZLPacket& packet) { return ZLPacket::serializeAsString(&packet); }

// The typeName picks the structure of the target, which need not be the one named in the input;
// OtherStructureEncoding depends on the two differing.
struct RejectCase {
	std::string name;
	std::string typeName;
	std::string input;
};

void PrintTo(const RejectCase& row, std::ostream* out) { *out << row.name; }

class DecoderRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(DecoderRejects, LeavesTargetUnchanged) {
	const RejectCase& c = GetParam();
	// A filled target makes both kinds of damage visible: a field written before the error and a
	// field reset to its default.
	std::shared_ptr<ZLPacket> target = typeOps(c.typeName).makeFilled(6);
	const std::string before = encode(*target);
	// Copied apart from the encoding, because entries are not declared fields and a decode is
	// expected to leave them alone.
	const std::vector<ZLPacketEntry> entriesBefore = target->entries;

	EXPECT_FALSE(ZLPacket::parseFromString(c.input, target.get(), true)) << c.input;
	EXPECT_EQ(encode(*target), before);
	ASSERT_EQ(target->entries.size(), entriesBefore.size());
	EXPECT_EQ(target->entries[0].text, entriesBefore[0].text);

	// The byte route can reuse this target, since the string route has just been shown to leave
	// its encoding as it was.
	EXPECT_FALSE(ZLPacket::parseFromBytes(Public::Plinth::SharedBuffer(c.input), target.get(), true));
	EXPECT_EQ(encode(*target), before);
}

// Several range rows sit where a careless conversion would hide the error. 1099511627776 is 2^40,
// whose low 32 bits are zero, so truncation would yield a plausible 0. 9.223372036854775808e18 is
// exactly 2^63, which is also what INT64_MAX becomes when rounded to double, so a plain
// greater-than test would let it through. WrongMemberAfterGoodOnes puts valid id, index, name and
// top before the bad left, which catches a decoder that writes straight into the target.
const RejectCase kRejectCases[] = {
	// Malformed input
	{"Empty", "ZLProtoRect", ""},
	{"NotJson", "ZLProtoRect", "hello"},
	{"Truncated", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":1"},
	{"TrailingGarbage", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":1} x"},
	{"InvalidUtf8InJsonText", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":\"\xff\"}"},
	{"TopLevelArray", "ZLProtoRect", "[{\"type\":\"ZLProtoRect\"}]"},
	{"TopLevelString", "ZLProtoRect", "\"ZLProtoRect\""},
	// Type name
	{"MissingTypeName", "ZLProtoRect", "{\"left\":1}"},
	{"TypeNameNotString", "ZLProtoRect", "{\"type\":5,\"left\":1}"},
	{"OtherTypeName", "ZLProtoRect", "{\"type\":\"ZLProtoLayoutRect\",\"left\":1}"},
	{"TypeNameOtherCase", "ZLProtoRect", "{\"type\":\"zlprotorect\"}"},
	{"OtherStructureEncoding", "ZLProtoMuralonHost", "{\"type\":\"ZLProtoMuralonMonitor\",\"id\":\"a\",\"index\":1}"},
	// Wrong JSON type
	{"IntegerAsString", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":\"1\"}"},
	{"IntegerAsBool", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":true}"},
	{"IntegerAsNull", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":null}"},
	{"BoolAsNumber", "ZLProtoScreenControl", "{\"type\":\"ZLProtoScreenControl\",\"key\":\"k\",\"hold\":1}"},
	{"StringAsNumber", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":5}"},
	{"StringAsArray", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":[\"a\"]}"},
	{"NestedAsArray", "ZLProtoMuralonMonitor", "{\"type\":\"ZLProtoMuralonMonitor\",\"rect\":[1,2,3,4]}"},
	{"ListAsObject", "ZLProtoMuralonHost", "{\"type\":\"ZLProtoMuralonHost\",\"monitors\":{}}"},
	{"ListElementWrong", "ZLProtoThirdPartyServiceInfos",
	 "{\"type\":\"ZLProtoThirdPartyServiceInfos\",\"infos\":[{\"id\":\"a\"},5]}"},
	{"StringListElementWrong", "ZLProtoTourPlanInfo", "{\"type\":\"ZLProtoTourPlanInfo\",\"texts\":[\"a\",1]}"},
	{"WrongMemberAfterGoodOnes", "ZLProtoMuralonMonitor",
	 "{\"type\":\"ZLProtoMuralonMonitor\",\"id\":\"new\",\"index\":2,\"name\":\"n\",\"rect\":{\"top\":1,\"left\":\"x\"}}"},
	{"DeepWrongMember", "ZLProtoMuralonWindowInfos",
	 "{\"type\":\"ZLProtoMuralonWindowInfos\",\"viewInfo\":{\"flag1\":true,\"detail\":{\"nodes\":[{\"node\":{\"rect\":{"
	 "\"coord1\":1.5}}}]}}}"},
	{"TypeFieldAsString", "ZLProtoLayoutNodeSource", "{\"type\":\"ZLProtoLayoutNodeSource\",\"type_\":\"4\"}"},
	{"FloatAsWord", "ZLProtoPlayerDigitalZoom", "{\"type\":\"ZLProtoPlayerDigitalZoom\",\"zoom\":\"big\"}"},
	{"FloatAsNull", "ZLProtoPlayerDigitalZoom", "{\"type\":\"ZLProtoPlayerDigitalZoom\",\"zoom\":null}"},
	// Numbers out of their field's range
	{"Int32AboveMax", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":2147483648}"},
	{"Int32BelowMin", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":-2147483649}"},
	{"Int32TwoToThe40", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":1099511627776}"},
	{"Int32Fraction", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":1.5}"},
	{"Int32HugeFloat", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":3e9}"},
	{"Uint32Negative", "ZLProtoThirdDoorControlInfos", "{\"type\":\"ZLProtoThirdDoorControlInfos\",\"extra\":-1}"},
	{"Uint32AboveMax", "ZLProtoThirdDoorControlInfos",
	 "{\"type\":\"ZLProtoThirdDoorControlInfos\",\"extra\":4294967296}"},
	{"Int64AboveMax", "ZLProtoCameraId", "{\"type\":\"ZLProtoCameraId\",\"id\":9223372036854775808}"},
	{"Int64HugeFloat", "ZLProtoCameraId", "{\"type\":\"ZLProtoCameraId\",\"id\":1e30}"},
	{"Int64TwoToThe63AsFloat", "ZLProtoCameraId", "{\"type\":\"ZLProtoCameraId\",\"id\":9.223372036854775808e18}"},
	{"FloatAboveMax", "ZLProtoPlayerDigitalZoom", "{\"type\":\"ZLProtoPlayerDigitalZoom\",\"zoom\":1e39}"},
	// Byte encodings
	{"Base64BadCharacter", "ZLProtoVideoCommand", "{\"type\":\"ZLProtoVideoCommand\",\"body\":\"ab$=\"}"},
	{"Base64BadLength", "ZLProtoVideoCommand", "{\"type\":\"ZLProtoVideoCommand\",\"body\":\"abc\"}"},
	{"Base64PaddingInside", "ZLProtoVideoCommand", "{\"type\":\"ZLProtoVideoCommand\",\"body\":\"a=bcabcd\"}"},
	{"Base64TriplePadding", "ZLProtoVideoCommand", "{\"type\":\"ZLProtoVideoCommand\",\"body\":\"a===\"}"},
	{"BufferAsArray", "ZLProtoVideoCommand", "{\"type\":\"ZLProtoVideoCommand\",\"body\":[1,2]}"},
	{"StringBase64Invalid", "ZLProtoPlayerPlayCaptureMemory",
	 "{\"type\":\"ZLProtoPlayerPlayCaptureMemory\",\"data\":{\"base64\":\"@@@@\"}}"},
	{"StringObjectWithoutBase64", "ZLProtoPlayerPlayCaptureMemory",
	 "{\"type\":\"ZLProtoPlayerPlayCaptureMemory\",\"data\":{\"hex\":\"00\"}}"},
	{"StringObjectExtraMember", "ZLProtoPlayerPlayCaptureMemory",
	 "{\"type\":\"ZLProtoPlayerPlayCaptureMemory\",\"data\":{\"base64\":\"AA==\",\"x\":1}}"},
	{"StringBase64NotString", "ZLProtoPlayerPlayCaptureMemory",
	 "{\"type\":\"ZLProtoPlayerPlayCaptureMemory\",\"data\":{\"base64\":5}}"},
};

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique
// within the suite, so a new row must follow both rules.
std::string rejectName(const ::testing::TestParamInfo<RejectCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Failures, DecoderRejects, ::testing::ValuesIn(kRejectCases), rejectName);

// The check receives the base class, so typeName and the type used inside check must name the same
// structure.
struct AcceptCase {
	std::string name;
	std::string typeName;
	std::string input;
	std::function<void(const ZLPacket&)> check;
};

void PrintTo(const AcceptCase& row, std::ostream* out) { *out << row.name; }

class DecoderAccepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(DecoderAccepts, FillsTheDeclaredFields) {
	const AcceptCase& c = GetParam();
	std::shared_ptr<ZLPacket> target = createPacketByTypeName(c.typeName);
	ASSERT_TRUE(target);
	ASSERT_TRUE(ZLPacket::parseFromString(c.input, target.get(), true)) << c.input;
	c.check(*target);
}

// Wraps a typed check into the base-class signature that AcceptCase stores. T has to be spelled
// out at each call, because it cannot be deduced from a lambda passed as a std::function.
template <class T>
std::function<void(const ZLPacket&)> expect(std::function<void(const T&)> check) {
	// The static_cast is unchecked: if typeName created another structure, the behaviour would be
	// undefined. The check is captured by copy, because the returned function outlives the
	// parameter.
	return [check](const ZLPacket& packet) { check(static_cast<const T&>(packet)); };
}

// Some rows are the accepted neighbours of rejected ones, such as 3.0 against 1.5. In
// StringInBase64Form, aGk= holds the sextets 26, 6 and 36, giving the bytes 104 and 105, which
// spell hi. EscapedTextAndNul passes length 6 explicitly, as the embedded zero would otherwise end
// the expected text after its first letter.
const AcceptCase kAcceptCases[] = {
	{"MissingMembersKeepDefaults", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"top\":5}",
	 expect<ZLProtoRect>([](const ZLProtoRect& r) {
		 EXPECT_EQ(r.left, 0);
		 EXPECT_EQ(r.top, 5);
		 EXPECT_EQ(r.right, 0);
		 EXPECT_EQ(r.bottom, 0);
	 })},
	{"UnknownMembersIgnored", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":1,\"colour\":\"red\",\"x\":{}}",
	 expect<ZLProtoRect>([](const ZLProtoRect& r) { EXPECT_EQ(r.left, 1); })},
	{"WhitespaceAndOtherOrder", "ZLProtoRect", " {\n \"bottom\" : 4 ,\n \"type\" : \"ZLProtoRect\", \"left\": -3 }\n",
	 expect<ZLProtoRect>([](const ZLProtoRect& r) {
		 // The type member comes second in this text, so the decoder cannot depend on meeting it
		 // first.
		 EXPECT_EQ(r.left, -3);
		 EXPECT_EQ(r.bottom, 4);
	 })},
	{"WholeFloatIntoInteger", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":3.0,\"top\":1e3,\"right\":-2.0}",
	 expect<ZLProtoRect>([](const ZLProtoRect& r) {
		 EXPECT_EQ(r.left, 3);
		 EXPECT_EQ(r.top, 1000);
		 EXPECT_EQ(r.right, -2);
	 })},
	{"Int32Limits", "ZLProtoRect", "{\"type\":\"ZLProtoRect\",\"left\":-2147483648,\"right\":2147483647}",
	 expect<ZLProtoRect>([](const ZLProtoRect& r) {
		 EXPECT_EQ(r.left, INT32_MIN);
		 EXPECT_EQ(r.right, INT32_MAX);
	 })},
	{"Uint32Max", "ZLProtoThirdDoorControlInfos", "{\"type\":\"ZLProtoThirdDoorControlInfos\",\"extra\":4294967295}",
	 expect<ZLProtoThirdDoorControlInfos>([](const ZLProtoThirdDoorControlInfos& d) { EXPECT_EQ(d.extra, UINT32_MAX); })},
	{"Int64Limits", "ZLProtoCameraId", "{\"type\":\"ZLProtoCameraId\",\"id\":-9223372036854775808}",
	 expect<ZLProtoCameraId>([](const ZLProtoCameraId& c) { EXPECT_EQ(c.id, INT64_MIN); })},
	{"IntegerIntoFloat", "ZLProtoPlayerDigitalZoom", "{\"type\":\"ZLProtoPlayerDigitalZoom\",\"zoom\":2,\"x\":-1}",
	 expect<ZLProtoPlayerDigitalZoom>([](const ZLProtoPlayerDigitalZoom& z) {
		 EXPECT_EQ(z.zoom, 2.0f);
		 EXPECT_EQ(z.x, -1.0f);
	 })},
	{"NonFiniteFloats", "ZLProtoPlayerDigitalZoom",
	 "{\"type\":\"ZLProtoPlayerDigitalZoom\",\"zoom\":\"NaN\",\"x\":\"Infinity\",\"y\":\"-Infinity\"}",
	 expect<ZLProtoPlayerDigitalZoom>([](const ZLProtoPlayerDigitalZoom& z) {
		 // Non-finite values travel as words, since JSON numbers cannot express them. NaN does not
		 // equal itself, hence isnan rather than a comparison.
		 EXPECT_TRUE(std::isnan(z.zoom));
		 EXPECT_TRUE(std::isinf(z.x) && z.x > 0);
		 EXPECT_TRUE(std::isinf(z.y) && z.y < 0);
	 })},
	{"TypeFieldTravelsAsTypeUnderscore", "ZLProtoLayoutNodeSource",
	 "{\"type\":\"ZLProtoLayoutNodeSource\",\"type_\":4,\"stringId\":{\"id\":\"plan-1\"}}",
	 expect<ZLProtoLayoutNodeSource>([](const ZLProtoLayoutNodeSource& s) {
		 // The JSON member type is already taken by the structure name, so the structure's own
		 // field of that name needs another key.
		 EXPECT_EQ(s.type, ZLProtoLayoutNodeSourceType_TourPlan);
		 EXPECT_EQ(s.stringId.id, "plan-1");
	 })},
	{"StringInBase64Form", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":{\"base64\":\"aGk=\"}}",
	 expect<ZLProtoString>([](const ZLProtoString& s) { EXPECT_EQ(s.value, "hi"); })},
	{"EmptyBuffer", "ZLProtoVideoCommand", "{\"type\":\"ZLProtoVideoCommand\",\"command\":202,\"body\":\"\"}",
	 expect<ZLProtoVideoCommand>([](const ZLProtoVideoCommand& v) {
		 EXPECT_EQ(v.command, 202);
		 EXPECT_TRUE(v.body.empty());
	 })},
	{"EscapedTextAndNul", "ZLProtoString", "{\"type\":\"ZLProtoString\",\"value\":\"a\\u0000\\\"b\\u00fc\"}",
	 expect<ZLProtoString>([](const ZLProtoString& s) { EXPECT_EQ(s.value, std::string("a\0\"b\xc3\xbc", 6)); })},
	{"EmptyListsAndNested", "ZLProtoMuralonHost", "{\"type\":\"ZLProtoMuralonHost\",\"monitors\":[],\"basic\":{}}",
	 expect<ZLProtoMuralonHost>([](const ZLProtoMuralonHost& h) {
		 EXPECT_TRUE(h.monitors.empty());
		 EXPECT_FALSE(h != ZLProtoMuralonHost());
	 })},
};

std::string acceptName(const ::testing::TestParamInfo<AcceptCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Forms, DecoderAccepts, ::testing::ValuesIn(kAcceptCases), acceptName);

// A successful decode replaces rather than merges: a member absent from the text falls back to its
// default, whatever the target held before.
TEST(Decoder, SuccessReplacesEveryDeclaredFieldAndKeepsEntries) {
	ZLProtoMuralonMonitor target;
	fillFields(target, 2);
	ASSERT_TRUE(ZLPacket::parseFromString("{\"type\":\"ZLProtoMuralonMonitor\",\"index\":7}", &target, true));
	EXPECT_EQ(target.index, 7);
	EXPECT_TRUE(target.id.empty());
	EXPECT_EQ(target.rect.right, 0);
	ASSERT_EQ(target.entries.size(), 1u);
	EXPECT_EQ(target.entries[0].key, 2);
}

// plainJsonString tells which form the encoder should choose: true for valid UTF-8, which stays an
// ordinary JSON string, false for other bytes, which become an object holding base64 text.
struct BytesCase {
	std::string name;
	std::string bytes;
	bool plainJsonString;
};

void PrintTo(const BytesCase& row, std::ostream* out) { *out << row.name; }

class StringBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(StringBytes, RoundTripByteForByte) {
	const BytesCase& c = GetParam();
	ZLProtoPlayerPlayCaptureMemory capture;
	capture.data = c.bytes;
	const std::string text = encode(capture);

	// Parsing with a separate library also proves that the text is well-formed: it throws on
	// malformed JSON or invalid UTF-8, which fails the test.
	nlohmann::json json = nlohmann::json::parse(text);
	EXPECT_EQ(json["data"].is_string(), c.plainJsonString) << text;
	if (!c.plainJsonString) {
		ASSERT_TRUE(json["data"].is_object()) << text;
		EXPECT_TRUE(json["data"]["base64"].is_string());
	}

	ZLProtoPlayerPlayCaptureMemory decoded;
	ASSERT_TRUE(ZLPacket::parseFromString(text, &decoded, true)) << text;
	EXPECT_EQ(decoded.data, c.bytes);
	EXPECT_EQ(decoded.data.size(), c.bytes.size());
}

std::string imageBytes() {
	// A PNG signature followed by noise: every byte value, none of it UTF-8 as a whole.
	std::string bytes("\x89PNG\r\n\x1a\n", 8);
	uint32_t state = 12345;
	for (int i = 0; i < 8192; ++i) {
		// Unsigned arithmetic wraps modulo 2^32 by definition. The first step gives 3554416254,
		// whose top byte is 211; the low bits of such a generator repeat after short cycles, so
		// the top byte makes better noise.
		state = state * 1103515245u + 12345u;
		bytes.push_back(char(state >> 24));
	}
	return bytes;
}

// c0 af would decode to 2f, a slash, in two bytes instead of one; ed a0 80 would be the surrogate
// U+D800; f4 90 80 80 would be U+110000, one past the last code point, while f4 8f bf bf is
// U+10FFFF and valid; e2 82 lacks its third byte. Rows with an embedded zero pass their length,
// because a bare literal would stop there.
const BytesCase kBytesCases[] = {
	{"Ff00_80", std::string("\xff\x00\x80", 3), false},
	{"OneInvalidByte", "\xff", false},
	{"TwoInvalidBytes", "\xff\xfe", false},
	{"Image", imageBytes(), false},
	{"OverlongSlash", "\xc0\xaf", false},
	{"Surrogate", "\xed\xa0\x80", false},
	{"AboveU10FFFF", "\xf4\x90\x80\x80", false},
	{"TruncatedSequence", "ok\xe2\x82", false},
	{"LoneContinuation", "\x80", false},
	{"Empty", "", true},
	{"AsciiWithNul", std::string("a\0b", 3), true},
	{"MultibyteUtf8", "Z\xc3\xbcrich \xe2\x9c\x93 \xf0\x9f\x98\x80", true},
	{"HighestCodePoints", "\xef\xbf\xbf\xf4\x8f\xbf\xbf", true},
};

std::string bytesName(const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Strings, StringBytes, ::testing::ValuesIn(kBytesCases), bytesName);

// Puts an invalid element between a valid and an empty one, so order, count and the zero byte must
// all survive in the mixed list.
TEST(StringBytesInLists, InvalidElementRoundTrips) {
	ZLProtoTourPlanInfo plan;
	plan.texts = {"ok", std::string("\xff\x00", 2), ""};
	ZLProtoTourPlanInfo decoded;
	ASSERT_TRUE(ZLPacket::parseFromString(encode(plan), &decoded, true));
	EXPECT_EQ(decoded.texts, plan.texts);
}

TEST(BufferBytes, EveryByteValueRoundTrips) {
	std::string bytes;
	for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
	// Base64 works in groups of three bytes, so these lengths cover each padding case: 0 and 3
	// need none, 2 needs one sign, 1 and 256 need two, as 256 is 85 * 3 + 1.
	for (size_t length : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(256)}) {
		ZLProtoVideoCommand command;
		command.command = 3;
		command.body = Public::Plinth::SharedBuffer(bytes.substr(0, length));
		ZLProtoVideoCommand decoded;
		ASSERT_TRUE(ZLPacket::parseFromString(encode(command), &decoded, true)) << length;
		EXPECT_EQ(decoded.body.toStdString(), bytes.substr(0, length));
	}
}

TEST(BufferBytes, NestedBodyDecodesAsItsOwnStructure) {
	ZLProtoScreenControl control;
	control.key = "lease";
	control.hold = true;
	ZLProtoVideoCommand command;
	command.command = 205;
	command.body = Public::Plinth::SharedBuffer(encode(control));

	ZLProtoVideoCommand received;
	ASSERT_TRUE(ZLPacket::parseFromString(encode(command), &received, false));
	auto body = std::make_shared<ZLProtoScreenControl>();
	// The receiver has to pick the structure itself; the type member inside the body must match
	// that choice or the decode fails, as in the OtherTypeName row.
	ASSERT_TRUE(ZLPacket::parseFromBytes(received.body, body.get(), true));
	EXPECT_EQ(body->key, "lease");
	EXPECT_TRUE(body->hold);
}

TEST(FloatBytes, FloatsRoundTripExactly) {
	ZLProtoPlayerDigitalZoom zoom;
	zoom.zoom = 0.1f;
	zoom.x = -1.0f;
	// The largest finite float: it must pass the range check that refuses 1e39.
	zoom.y = 3.4028235e38f;
	ZLProtoPlayerDigitalZoom decoded;
	ASSERT_TRUE(ZLPacket::parseFromString(encode(zoom), &decoded, true));
	// The comparison is exact, so the encoder has to write enough decimal digits; nine significant
	// ones suffice for any float.
	EXPECT_EQ(decoded.zoom, zoom.zoom);
	EXPECT_EQ(decoded.x, zoom.x);
	EXPECT_EQ(decoded.y, zoom.y);
}

}  // namespace
}  // namespace ProtocolTest
