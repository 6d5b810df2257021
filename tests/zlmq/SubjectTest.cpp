// Subjects: every name and topic survives the trip into a subject token and back, the
// tokens hold only what a subject token may, and different names never meet.
#include "ZLMQ/Subject.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace Zelmora::MQ;

// The label only names the case in listings; bytes is the raw address name handed to the encoder,
// so it may be empty or hold a NUL.
struct NameCase {
	std::string name;
	std::string bytes;
};

// Shown by its name in test listings.
void PrintTo(const NameCase& value, std::ostream* out) { *out << value.name; }

// The bytes of each row must differ from the others, because
// DifferentAddresseesGetDifferentSubjects counts distinct subjects. The labels must stay distinct
// too, even with blanks turned into underscores. The control bytes pass their length, 7, since a
// plain literal would end at the embedded NUL.
std::vector<NameCase> nameCases() {
	return {
		{"Plain", "screen1"},
		{"Empty", ""},
		{"Blanks", "screen one  two"},
		{"Dots", "a.b..c."},
		{"Quotes", "say \"hi\" 'there'"},
		{"Wildcards", "*>.*"},
		{"Percent", "%41%"},
		{"Lone percent", "%"},
		{"Unicode", "écran ✓ 画面"},
		{"Control bytes", std::string("a\0b\n\r\t\x7f", 7)},
		{"High bytes", "\xff\xfe\x80"},
		{"Kept punctuation", "a-b_c"},
		{"Dollar", "$SYS"},
		{"Long", std::string(300, 'x') + "."},
	};
}

class SubjectNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SubjectNameTest, TokenRoundTripsAndHoldsOnlySubjectCharacters) {
	std::string token = Subject::encodeToken(GetParam().bytes);
	// The empty name needs a token as well, since subject tokens are separated by dots and may not
	// be empty.
	ASSERT_FALSE(token.empty());
	for (char c : token) {
		bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '%';
		// The cast prints bytes from 0x80 up as 128 to 255, where a signed char would give a
		// negative number.
		EXPECT_TRUE(allowed) << "byte " << int(static_cast<unsigned char>(c)) << " in " << token;
	}
	// A non-empty start makes the Empty case count: decoding must overwrite the string, not merely
	// leave it alone.
	std::string back = "sentinel";
	ASSERT_TRUE(Subject::decodeToken(token, back));
	EXPECT_EQ(back, GetParam().bytes);
}

TEST_P(SubjectNameTest, ClientSubjectAndSenderTextRoundTrip) {
	Address to(KvoProtoZLMQRoleType_Display, GetParam().bytes);
	// The prefix keeps the topic non-empty for the Empty case and puts a blank to escape into each
	// topic.
	std::string topic = "topic " + GetParam().bytes;
	std::string subject = Subject::make(to, topic);
	Address parsed;
	std::string parsedTopic;
	ASSERT_TRUE(Subject::parse(subject, parsed, parsedTopic)) << subject;
	EXPECT_EQ(parsed.role, KvoProtoZLMQRoleType_Display);
	EXPECT_EQ(parsed.name, GetParam().bytes);
	EXPECT_EQ(parsedTopic, topic);

	Address from;
	ASSERT_TRUE(Subject::parseAddressText(Subject::addressText(to), from));
	EXPECT_EQ(from.role, to.role);
	EXPECT_EQ(from.name, to.name);
}

// Test names may not contain blanks, so "Lone percent" is listed as Lone_percent.
INSTANTIATE_TEST_SUITE_P(Names, SubjectNameTest, ::testing::ValuesIn(nameCases()),
						 [](const ::testing::TestParamInfo<NameCase>& info) {
							 std::string name;
							 for (char c : info.param.name) name += (c == ' ') ? '_' : c;
							 return name;
						 });

// Each subject goes into a set, so two addressees sharing one would leave the set smaller than the
// count: 14 names times 3 roles must give 42 entries.
TEST(SubjectTest, DifferentAddresseesGetDifferentSubjects) {
	std::set<std::string> subjects;
	size_t made = 0;
	for (const NameCase& one : nameCases()) {
		// The central server is left out because its subjects drop the name, so its rows would all
		// collapse into one.
		for (KvoProtoZLMQRoleType role : {KvoProtoZLMQRoleType_ThirdParty, KvoProtoZLMQRoleType_HostSDK, KvoProtoZLMQRoleType_Display}) {
			subjects.insert(Subject::make(Address(role, one.bytes), "topic_muralon_controlcmd"));
			++made;
		}
	}
	EXPECT_EQ(subjects.size(), made);
	// A name holding the separator cannot pose as another name plus topic.
	EXPECT_NE(Subject::make(Address(KvoProtoZLMQRoleType_Display, "a.b"), "c"),
			  Subject::make(Address(KvoProtoZLMQRoleType_Display, "a"), "b.c"));
}

TEST(SubjectTest, ServerTopicsIgnoreTheServersName) {
	EXPECT_EQ(Subject::make(Address::server(), "topic_muralon_notifyhost"), "zl.srv.topic_muralon_notifyhost");
	EXPECT_EQ(Subject::make(Address(KvoProtoZLMQRoleType_CentralServer, "any"), "t"), Subject::make(Address::server(), "t"));
	// Display is role number 3, and the blank in "s 1" becomes %20, which gives s%201: the last 1
	// belongs to the name, not to the escape.
	EXPECT_EQ(Subject::make(Address(KvoProtoZLMQRoleType_Display, "s 1"), "topic_x"), "zl.cli.3.s%201.topic_x");
	Address to;
	std::string topic;
	ASSERT_TRUE(Subject::parse("zl.srv.topic%20a", to, topic));
	EXPECT_TRUE(to.isServer());
	EXPECT_EQ(topic, "topic a");
}

struct BadToken {
	std::string name;
	std::string text;
};

// Shown by its name in test listings.
void PrintTo(const BadToken& value, std::ostream* out) { *out << value.name; }

class SubjectRejectTest : public ::testing::TestWithParam<BadToken> {};

// Each name has one spelling only. %41 is refused because A travels unescaped, and %2e because
// escapes use upper case hex. A refused token must leave the output string as it was.
TEST_P(SubjectRejectTest, DecodingAcceptsOnlyWhatEncodingProduces) {
	std::string bytes = "unchanged";
	EXPECT_FALSE(Subject::decodeToken(GetParam().text, bytes));
	EXPECT_EQ(bytes, "unchanged");
}

INSTANTIATE_TEST_SUITE_P(Tokens, SubjectRejectTest,
						 ::testing::Values(BadToken{"Empty", ""}, BadToken{"CutEscape", "ab%4"}, BadToken{"LowerHex", "%2e"},
										   BadToken{"NotHex", "%ZZ"}, BadToken{"EscapedLetter", "%41"},
										   BadToken{"RawDot", "a.b"}, BadToken{"RawBlank", "a b"},
										   BadToken{"PercentInside", "a%"}, BadToken{"Wildcard", "*"}),
						 [](const ::testing::TestParamInfo<BadToken>& info) { return info.param.name; });

// Senders name any role number (the Zl-From header comes from whoever publishes): roles
// without a name of their own pass through as they are.
TEST(SubjectTest, RoleNumbersWithoutANameTravelUnchanged) {
	// Both forms are read and written again, so a role number must neither be clamped nor mapped
	// to another: 65536, for example, must not wrap to 0.
	for (const std::string role : {"0", "4", "99", "127", "128", "201", "65536", "999999999"}) {
		Address to;
		std::string topic;
		std::string subject = "zl.cli." + role + ".a.t";
		ASSERT_TRUE(Subject::parse(subject, to, topic)) << subject;
		EXPECT_EQ(std::to_string(static_cast<int>(to.role)), role);
		EXPECT_EQ(Subject::make(to, topic), subject);

		Address from;
		ASSERT_TRUE(Subject::parseAddressText(role + ".a", from)) << role;
		EXPECT_EQ(Subject::addressText(from), role + ".a");
	}
}

// Covers a missing topic, a raw dot or blank, a foreign prefix and a role that is not a number.
// Role 03 is refused because 3 is written without the leading zero; accepting it would give one
// addressee two subjects.
TEST(SubjectTest, ParseRejectsSubjectsMakeCannotProduce) {
	Address to;
	std::string topic;
	for (const std::string& subject :
		 {std::string("zl.srv"), std::string("zl.srv.a.b"), std::string("zl.cli.3.name"), std::string("zl.cli.x.name.t"),
		  std::string("zl.cli.03.name.t"), std::string("zl.cli.100.name.t"), std::string("other.srv.t"),
		  std::string("zl.cli.3.na me.t"), std::string("_INBOX.abc.1")})
		EXPECT_FALSE(Subject::parse(subject, to, topic)) << subject;
}

}  // namespace
