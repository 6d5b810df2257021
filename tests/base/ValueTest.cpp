/*
 * Checks the basic value types: the error result, the value that converts between number, text and
 * bytes, and the shared byte buffer beneath it. An error result converts to true when it holds a
 * failure, which the other tests rely on when they write "if (!result)" for success. The value
 * conversions run from one table of cases, each checked as int and as text.
 */
#include "Plinth/ErrorInfo.h"
#include "Plinth/SharedBuffer.h"
#include "Plinth/Value.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Public::Plinth;

TEST(ErrorInfo, DefaultIsSuccess) {
	ErrorInfo ok;
	EXPECT_EQ(ok.errorCode(), Error_Code_Success);
	EXPECT_TRUE(ok.errorMessage().empty());
	EXPECT_FALSE(ok);
	EXPECT_FALSE(ok.error());
	EXPECT_TRUE(!ok);

	ErrorInfo failed(-301, "parse");
	EXPECT_TRUE(static_cast<bool>(failed));
	EXPECT_TRUE(failed.error());
	EXPECT_FALSE(!failed);
	EXPECT_EQ(static_cast<int>(failed.errorCode()), -301);
	ErrorInfo copy = failed;
	EXPECT_EQ(copy.errorMessage(), "parse");
}

TEST(ErrorInfo, LastErrorKeepsTheNativeNumber) {
	// The native number is taken from errno, so it has to be set directly before the call; a later
	// library call could overwrite it.
	errno = EACCES;
	ErrorInfo info = ErrorInfo::getLastError();
	EXPECT_TRUE(info.error());
	EXPECT_EQ(info.nativeError(), EACCES);
	errno = 0;
	EXPECT_FALSE(ErrorInfo::getLastError().error());
}

// One row of the conversion table: the value and what it must give as int and as text.
struct ValueTextCase {
	std::string name;
	Value value;
	int asInt;
	std::string asText;
};

class ValueConversion : public ::testing::TestWithParam<ValueTextCase> {};

TEST_P(ValueConversion, IntAndText) {
	EXPECT_EQ(GetParam().value.toInt(), GetParam().asInt);
	EXPECT_EQ(GetParam().value.toString(), GetParam().asText);
}

// Text converts to a number only as a whole: "12ab" gives 0, not 12, while "007" gives 7 and keeps
// its zeros as text. The largest unsigned 64-bit number has all bits set, so its low 32 bits read
// as int are -1, yet its text keeps the full value.
INSTANTIATE_TEST_SUITE_P(
	Values, ValueConversion,
	::testing::Values(ValueTextCase{"Empty", Value(), 0, ""}, ValueTextCase{"Int", Value(42), 42, "42"},
					  ValueTextCase{"NegativeInt", Value(-7), -7, "-7"},
					  ValueTextCase{"DecimalText", Value("15"), 15, "15"},
					  ValueTextCase{"LeadingZeros", Value("007"), 7, "007"},
					  ValueTextCase{"NotANumber", Value("abc"), 0, "abc"},
					  ValueTextCase{"TrailingGarbage", Value("12ab"), 0, "12ab"},
					  ValueTextCase{"True", Value(true), 1, "true"},
					  ValueTextCase{"StdString", Value(std::string("5")), 5, "5"},
					  ValueTextCase{"Unsigned64", Value(18446744073709551615ull), -1, "18446744073709551615"}),
	[](const ::testing::TestParamInfo<ValueTextCase>& info) { return info.param.name; });

TEST(Value, EmptyGivesTheDefaultText) { EXPECT_EQ(Value().toString("fallback"), "fallback"); }

TEST(Value, BufferRoundTripKeepsBinaryBytes) {
	// The explicit length of 9 is needed because the first byte is zero: three binary bytes, a
	// space and five letters. Without it the string would end up empty.
	std::string bytes("\0\xff\x80 image", 9);
	Value value{SharedBuffer(bytes)};
	EXPECT_EQ(value.toBuffer().toStdString(), bytes);
	EXPECT_EQ(Value("text").toBuffer().toStdString(), "text");
	EXPECT_TRUE(Value().toBuffer().empty());
}

TEST(SharedBuffer, CopiesShareTheBytes) {
	SharedBuffer first(std::string("abcd"));
	SharedBuffer copy = first;
	EXPECT_EQ(copy.buffer(), first.buffer());
	// Writing through one copy changes the other, since copying does not duplicate the bytes.
	copy.buffer()[0] = 'z';
	EXPECT_EQ(first.toStdString(), "zbcd");
	EXPECT_EQ(first.length(), 4u);

	SharedBuffer empty;
	EXPECT_EQ(empty.buffer(), nullptr);
	EXPECT_EQ(empty.length(), 0u);
	EXPECT_TRUE(SharedBuffer(std::string()).empty());
	EXPECT_EQ(SharedBuffer::create(3).toStdString(), std::string(3, '\0'));
}
