/*
 * Checks text comparison, searching, splitting and UTF-8 conversion, as well as GUIDs and MD5,
 * mostly through tables. Each table has a row type, a parametrized test body that is run once per
 * row, and an instantiation that builds test names from the rows' name field. gtest finds the
 * PrintTo functions through the row type's namespace, so they have to stay beside the types. What
 * fits no table, such as null pointers or a restarted digest, has a test of its own.
 */
#include "Plinth/Guid.h"
#include "Plinth/Md5.h"
#include "Plinth/StringEx.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace Public::Plinth;

namespace {

// Comparison functions promise just the sign of their result, not its size, so results are reduced
// to -1, 0 or 1 before they are compared.
int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

struct CompareCase {
	std::string name;
	std::string a;
	std::string b;
	bool equal;
	int order;  // sign of strcasecmp(a, b)
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.name; }

class CaseInsensitive : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CaseInsensitive, EqualsAndOrders) {
	const CompareCase& c = GetParam();
	EXPECT_EQ(StringEx::iequals(c.a, c.b), c.equal);
	EXPECT_EQ(sign(StringEx::strcasecmp(c.a.c_str(), c.b.c_str())), c.order);
	EXPECT_EQ(sign(StringEx::strcasecmp(c.a, c.b)), c.order);
	// Swapping the arguments must flip the sign, or sorting with this comparison would be
	// inconsistent.
	EXPECT_EQ(sign(StringEx::strcasecmp(c.b, c.a)), -c.order);
}

// Folding covers ASCII letters alone: in NonAsciiBytesExact the two bytes pairs are the small and
// capital form of one accented letter, yet they differ and are ordered by their last byte, A9
// above 89.
const CompareCase compareCases[] = {
	{"SameCase", "dll", "dll", true, 0},
	{"OtherCase", "DLL", "dll", true, 0},
	{"Mixed", "-S", "-s", true, 0},
	{"Different", "dll", "so", false, -1},
	{"Prefix", "dl", "dll", false, -1},
	{"BothEmpty", "", "", true, 0},
	{"FoldsBeforeComparing", "a", "B", false, -1},  // 'a' < 'b' although 'B' < 'a' in ASCII
	{"NonAsciiBytesExact", "\xC3\xA9", "\xC3\x89", false, 1},
};

INSTANTIATE_TEST_SUITE_P(StringEx, CaseInsensitive, ::testing::ValuesIn(compareCases),
						 [](const ::testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

TEST(StringEx, NullCountsAsEmpty) {
	EXPECT_EQ(StringEx::strcasecmp(nullptr, ""), 0);
	// Null sorts like "", so it comes before any text with characters in it.
	EXPECT_LT(StringEx::strcasecmp(nullptr, "a"), 0);
	EXPECT_EQ(StringEx::strncasecmp(nullptr, nullptr, 3), 0);
}

struct PrefixCase {
	std::string name;
	std::string a;
	std::string b;
	size_t n;
	int order;
};

void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.name; }

class CaseInsensitivePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(CaseInsensitivePrefix, ComparesAtMostN) {
	const PrefixCase& c = GetParam();
	EXPECT_EQ(sign(StringEx::strncasecmp(c.a.c_str(), c.b.c_str(), c.n)), c.order);
	EXPECT_EQ(sign(StringEx::strncasecmp(c.a, c.b, c.n)), c.order);
}

// NotModule depends on folding to lower case: at the sixth character '_' (5F) meets 'e' (65) and
// sorts first, whereas against 'E' (45) it would sort last. A text that ends before n characters
// counts as smaller, and when both end together the comparison stops there, as with n = 10 for two
// letters.
const PrefixCase prefixCases[] = {
	{"ModulePrefix", "module_video", "Module_", 7, 0},
	{"NotModule", "Modul_video", "Module_", 7, -1},
	{"ShorterThanN", "Mod", "Module_", 7, -1},
	{"ZeroLength", "abc", "xyz", 0, 0},
	{"BothShortEqual", "ab", "AB", 10, 0},
};

INSTANTIATE_TEST_SUITE_P(StringEx, CaseInsensitivePrefix, ::testing::ValuesIn(prefixCases),
						 [](const ::testing::TestParamInfo<PrefixCase>& info) { return info.param.name; });

struct IndexCase {
	std::string name;
	std::string text;
	std::string part;
	unsigned index;
};

void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

class IndexOfByCase : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexOfByCase, FindsIgnoringCase) {
	const IndexCase& c = GetParam();
	EXPECT_EQ(StringEx::indexOfByCase(c.text, c.part), c.index);
}

// The index counts from 0: in Module_video_DEBUG.so the second underscore is at 12. Not found is
// -1 turned unsigned, the largest value, so callers must compare with that and not test for a
// negative number. An empty part is found at 0.
const IndexCase indexCases[] = {
	{"Found", "Module_video_DEBUG.so", "_debug", 12},
	{"AtStart", "Extegra_Tarn", "extegra", 0},
	{"AtEnd", "abcXYZ", "xyz", 3},
	{"Absent", "Module_video.so", "_debug", static_cast<unsigned>(-1)},
	{"PartLonger", "ab", "abc", static_cast<unsigned>(-1)},
	{"EmptyPart", "abc", "", 0},
	{"EmptyText", "", "a", static_cast<unsigned>(-1)},
	{"FirstOfSeveral", "xAxa", "a", 1},
};

INSTANTIATE_TEST_SUITE_P(StringEx, IndexOfByCase, ::testing::ValuesIn(indexCases),
						 [](const ::testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

struct SplitCase {
	std::string name;
	std::string text;
	std::string separator;
	std::vector<std::string> parts;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, KeepsEmptyParts) {
	const SplitCase& c = GetParam();
	EXPECT_EQ(StringEx::split(c.text, c.separator), c.parts);
}

// Separators at the ends or side by side produce empty parts, so n of them give n + 1 parts: "a,"
// becomes "a" and "". The exception is an empty text, which gives no parts at all. An empty
// separator leaves the text whole.
const SplitCase splitCases[] = {
	{"Version", "1.5.0", ".", {"1", "5", "0"}},
	{"NoSeparator", "1", ".", {"1"}},
	{"EmptyMiddle", "a,,b", ",", {"a", "", "b"}},
	{"TrailingSeparator", "a,", ",", {"a", ""}},
	{"LeadingSeparator", ",a", ",", {"", "a"}},
	{"LongSeparator", "a::b::c", "::", {"a", "b", "c"}},
	{"EmptyText", "", ".", {}},
	{"EmptySeparator", "a.b", "", {"a.b"}},
};

INSTANTIATE_TEST_SUITE_P(StringEx, Split, ::testing::ValuesIn(splitCases),
						 [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

struct WideCase {
	std::string name;
	std::string utf8;
	std::wstring wide;
	bool roundTrips;  // the wide text converts back to the same bytes
};

void PrintTo(const WideCase& c, std::ostream* out) { *out << c.name; }

class WideConversion : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideConversion, DecodesUtf8) {
	const WideCase& c = GetParam();
	EXPECT_EQ(StringEx::string2wstring(c.utf8), c.wide);
	// Broken input is excluded, since the replacement character no longer tells which bytes it
	// stood for.
	if (c.roundTrips) {
		EXPECT_EQ(StringEx::wstring2string(c.wide), c.utf8);
	}
}

// One wchar_t holds a whole character here, as on Linux where it has 32 bits. Broken bytes become
// U+FFFD, one for each longest piece that could have begun a valid character: E5 A2 cut short
// gives one, but E0 80 AF gives three, since 80 may not follow E0. Decoding resumes at the next
// possible start, so E5 C3 A9 gives one replacement and then the letter of C3 A9.
const WideCase wideCases[] = {
	{"Ascii", "Zelmora Server", L"Zelmora Server", true},
	{"Empty", "", L"", true},
	{"TwoBytes", "caf\xC3\xA9", L"caf\u00E9", true},
	{"ThreeBytes", "\xE5\xA2\x99", L"\u5899", true},
	{"FourBytes", "\xF0\x9F\x93\xBA", L"\U0001F4FA", true},
	{"EmbeddedZero", std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
	{"LoneContinuation", "a\x80z", L"a\uFFFDz", false},
	{"InvalidLead", "\xFF\xFE", L"\uFFFD\uFFFD", false},
	{"Truncated", "ab\xE5\xA2", L"ab\uFFFD", false},
	{"BrokenBySecondLead", "\xE5\xC3\xA9", L"\uFFFD\u00E9", false},
	{"Overlong", "\xC0\xAF", L"\uFFFD\uFFFD", false},
	{"OverlongThreeBytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD", false},
	{"Surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", false},
	{"BeyondUnicode", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", false},
};

INSTANTIATE_TEST_SUITE_P(StringEx, WideConversion, ::testing::ValuesIn(wideCases),
						 [](const ::testing::TestParamInfo<WideCase>& info) { return info.param.name; });

TEST(StringEx, InvalidWideCharactersBecomeReplacement) {
	std::wstring wide;
	wide += L'a';
	// Three values that are no characters: half of a surrogate pair, the first number past 10FFFF,
	// and -1. Each must give its own EF BF BD, which is U+FFFD in UTF-8.
	wide += static_cast<wchar_t>(0xD800);
	wide += static_cast<wchar_t>(0x110000);
	wide += static_cast<wchar_t>(-1);
	EXPECT_EQ(StringEx::wstring2string(wide), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Guid, VersionFourTextAndUnique) {
	// The fixed 4 is the version, and the digit from 8 to b holds the variant, whose top two bits
	// are 10.
	const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
	std::set<std::string> seen;
	for (int i = 0; i < 1000; ++i) {
		std::string text = Guid::createGuid().getStringStream();
		ASSERT_TRUE(std::regex_match(text, form)) << text;
		seen.insert(text);
	}
	EXPECT_EQ(seen.size(), 1000u);
	// A Guid built without createGuid is all zeros, not random.
	EXPECT_EQ(Guid().getStringStream(), "00000000-0000-0000-0000-000000000000");
	Guid one = Guid::createGuid();
	Guid copy = one;
	EXPECT_EQ(copy, one);
	EXPECT_NE(Guid::createGuid(), one);
}

struct DigestCase {
	std::string name;
	std::string input;
	std::string hex;
};

void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.name; }

class Md5Digest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Md5Digest, MatchesReference) {
	const DigestCase& c = GetParam();
	Md5 digest;
	digest.init();
	digest.update(c.input.data(), c.input.size());
	EXPECT_EQ(digest.hex(), c.hex);

	// The same bytes fed one at a time give the same digest.
	Md5 pieces;
	// No init comes before this, so a new Md5 must be ready for use. Feeding single bytes also
	// makes the 80 characters of Digits cross the 64-byte block limit in the middle of the input.
	for (char byte : c.input) pieces.update(&byte, 1);
	EXPECT_EQ(pieces.hex(), c.hex);
}

// The test suite of RFC 1321.
const DigestCase digestCases[] = {
	{"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
	{"A", "a", "0cc175b9c0f1b6a831c399e269772661"},
	{"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
	{"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
	{"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
	{"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
	 "d174ab98d277d9f5a5611c2c9f419d9f"},
	{"Digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
	 "57edf4a22be3c955ac49da2e2107b67a"},
};

INSTANTIATE_TEST_SUITE_P(Md5, Md5Digest, ::testing::ValuesIn(digestCases),
						 [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

// Taking hex must not finish the running digest: after "a" is read out, adding "bc" has to give
// the digest of "abc". After init the result is that of empty input, so nothing of the earlier
// bytes remains.
TEST(Md5, HexKeepsDigestRunningAndInitRestarts) {
	Md5 digest;
	digest.update("a", 1);
	EXPECT_EQ(digest.hex(), "0cc175b9c0f1b6a831c399e269772661");
	digest.update("bc", 2);
	EXPECT_EQ(digest.hex(), "900150983cd24fb0d6963f7d28e17f72");
	digest.init();
	EXPECT_EQ(digest.hex(), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
