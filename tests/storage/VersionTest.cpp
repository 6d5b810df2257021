/*
 * Checks three version types: one that packs three numbers into an unsigned value, one with four
 * numbers and a revision text, and one that adds a name and a build time to the latter. Parsing
 * and ordering run from tables of cases, while copies, assignments and moves are checked by
 * changing or reusing one side and looking at the other. The expected texts and numbers fix the
 * format, so a change in packing or printing shows up here.
 */
#include "Base/AppVersion.h"
#include "Base/Uint32Version.h"
#include "Plinth/Version.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Public::Plinth;

// One row of the parse table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. The parsed numbers and the printed text are separate
// fields because they can differ.
struct ParseCase {
	std::string name;
	std::string text;
	int first, second, third;
	unsigned packed;
	std::string printed;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class Uint32VersionParse : public ::testing::TestWithParam<ParseCase> {};

// The packed value is first * 10000 + second * 100 + third, so 1.5.0 gives 10500. Packing and
// printing use the last two digits of a part while the getter keeps the whole number: for 123.4.5,
// first() is 123, but the packed value is 230405 and the text 23.4.5.
TEST_P(Uint32VersionParse, ParsesPacksAndPrints) {
	const ParseCase& c = GetParam();
	Uint32Version version(c.text);
	EXPECT_EQ(version.first(), c.first);
	EXPECT_EQ(version.second(), c.second);
	EXPECT_EQ(version.third(), c.third);
	EXPECT_EQ(version.toUint32(), c.packed);
	EXPECT_EQ(version.toString(), c.printed);
}

// Missing, empty and non-numeric parts count as zero, and parts after the third are dropped.
INSTANTIATE_TEST_SUITE_P(
	Texts, Uint32VersionParse,
	::testing::Values(ParseCase{"ThreeParts", "1.5.0", 1, 5, 0, 10500, "1.5.0"},
					  ParseCase{"OnePart", "2", 2, 0, 0, 20000, "2.0.0"},
					  ParseCase{"FourthPartIgnored", "1.2.3.4", 1, 2, 3, 10203, "1.2.3"},
					  ParseCase{"HundredsKeepLastTwoDigits", "123.4.5", 123, 4, 5, 230405, "23.4.5"},
					  ParseCase{"EmptyText", "", 0, 0, 0, 0, "0.0.0"},
					  ParseCase{"EmptyMiddlePart", "1..3", 1, 0, 3, 10003, "1.0.3"},
					  ParseCase{"NotNumbers", "a.b", 0, 0, 0, 0, "0.0.0"}),
	[](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(Uint32Version, CharConstructorWidensWithTheSign) {
	Uint32Version plain(1, 5, 0);
	EXPECT_EQ(plain.toUint32(), 10500u);
	EXPECT_EQ(plain.toString(), "1.5.0");

	// The sign survives the widening, so first() is -1 and not 255. Packed, -1 * 10000 wraps
	// around to 4294967296 - 10000 = 4294957296.
	Uint32Version negative(-1, 0, 0);
	EXPECT_EQ(negative.first(), -1);
	EXPECT_EQ(negative.toUint32(), 4294957296u);
	EXPECT_EQ(negative.toString(), "-1.0.0");

	// Starts from other numbers in all three parts, so a part the assignment missed would show.
	Uint32Version copy("9.9.9");
	copy = negative;
	EXPECT_EQ(copy.toUint32(), 4294957296u);
}

// The full text ends with the revision only when there is one, with no trailing dot otherwise; the
// simple text stops after the third number.
TEST(Version, FieldsAndTexts) {
	Version version;
	EXPECT_EQ(version.toString(), "0.0.0.0");
	version.Major = 1;
	version.Minor = 5;
	version.OEM = 0;
	version.Build = 0;
	version.Revision = "";
	EXPECT_EQ(version.toString(), "1.5.0.0");
	EXPECT_EQ(version.toSimpleString(), "1.5.0");
	version.Build = 12;
	version.Revision = "rc1";
	EXPECT_EQ(version.toString(), "1.5.0.12.rc1");
	EXPECT_EQ(version.toSimpleString(), "1.5.0");
}

TEST(Version, CopiesAreIndependent) {
	Version source(1, 5, 0, 0, "r");
	Version copy(source);
	copy.Major = 9;
	copy.Revision = "x";
	EXPECT_EQ(source.toString(), "1.5.0.0.r");
	EXPECT_EQ(copy.toString(), "9.5.0.0.x");

	Version assigned;
	assigned = source;
	source.Minor = 7;
	EXPECT_EQ(assigned.toString(), "1.5.0.0.r");
	// The reference gives a self-assignment at run time without writing one that compilers may
	// warn about.
	Version& same = assigned;
	assigned = same;
	EXPECT_EQ(assigned.toString(), "1.5.0.0.r");
}

// The two versions must differ, with lower strictly before higher; the test checks both
// directions.
struct OrderCase {
	std::string name;
	Version lower;
	Version higher;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

// Comparing a version with itself must give false both ways: sorting and ordered containers rely
// on a strict order.
TEST_P(VersionOrder, ComparesFieldByFieldAsNumbers) {
	const OrderCase& c = GetParam();
	EXPECT_TRUE(c.lower < c.higher);
	EXPECT_TRUE(c.higher > c.lower);
	EXPECT_FALSE(c.higher < c.lower);
	EXPECT_FALSE(c.lower > c.higher);
	EXPECT_FALSE(c.lower < c.lower);
	EXPECT_FALSE(c.lower > c.lower);
}

// Each pair has one field decide. 9 against 10 would come out reversed if compared as text, and in
// the last pair the third number wins although the fourth is 9 against 0.
INSTANTIATE_TEST_SUITE_P(
	Pairs, VersionOrder,
	::testing::Values(OrderCase{"Build", Version(1, 5, 0, 0), Version(1, 5, 0, 1)},
					  OrderCase{"MinorAsNumber", Version(1, 9, 0, 0), Version(1, 10, 0, 0)},
					  OrderCase{"MajorBeforeTheRest", Version(1, 99, 99, 99), Version(2, 0, 0, 0)},
					  OrderCase{"Oem", Version(1, 5, 0, 9), Version(1, 5, 1, 0)}),
	[](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// A build time that is empty or has an impossible month leaves the year at 0, which is how the
// tests recognise that no time was set.
TEST(AppVersion, ClientRecordIsOneFiveZeroZero) {
	AppVersion version("", 1, 5, 0, 0, "", "");
	EXPECT_EQ(version.toString(), "1.5.0.0");
	EXPECT_TRUE(version.name.empty());
	EXPECT_EQ(version.buildTime.year, 0);

	AppVersion built("Nucleon", 1, 5, 0, 0, "", "2022-01-19 22:14:47");
	EXPECT_EQ(built.buildTime.year, 2022);
	EXPECT_EQ(built.buildTime.month, 1);
	EXPECT_EQ(built.buildTime.day, 19);
	EXPECT_EQ(built.buildTime.hour, 22);
	EXPECT_EQ(built.buildTime.minute, 14);
	EXPECT_EQ(built.buildTime.second, 47);
	EXPECT_EQ(AppVersion("", 1, 0, 0, 0, "", "2022-13-01 00:00:00").buildTime.year, 0) << "no month 13";
}

namespace {

// toString covers the four numbers and the revision; the year and the second stand for the whole
// build time.
void expectSame(const AppVersion& actual, const AppVersion& expected) {
	EXPECT_EQ(actual.toString(), expected.toString());
	EXPECT_EQ(actual.name, expected.name);
	EXPECT_EQ(actual.buildTime.year, expected.buildTime.year);
	EXPECT_EQ(actual.buildTime.second, expected.buildTime.second);
}

}  // namespace

TEST(AppVersion, CopyAndSelfAssignmentKeepAnEqualRecord) {
	const AppVersion source("Muralon", 1, 5, 0, 3, "rev", "2022-01-19 22:33:05");
	AppVersion copy(source);
	expectSame(copy, source);
	copy.Build = 4;
	EXPECT_EQ(source.Build, 3) << "the Version part is copied, not shared";

	AppVersion assigned("", 0, 0, 0, 0, "", "");
	assigned = source;
	expectSame(assigned, source);
	AppVersion& alias = assigned;
	assigned = alias;
	expectSame(assigned, source);
	// Moving an object onto itself must not empty it, so the name has to survive here too.
	assigned = std::move(alias);
	expectSame(assigned, source);
}

// The moved-from name is left unchecked on purpose. The numbers and the revision are copied, so
// the source still prints its full version.
TEST(AppVersion, MoveTakesTheNameAndCopiesTheRest) {
	AppVersion source("Muralon", 1, 5, 0, 3, "rev", "2022-01-19 22:33:05");
	AppVersion moved(std::move(source));
	EXPECT_EQ(moved.name, "Muralon");
	EXPECT_EQ(moved.toString(), "1.5.0.3.rev");
	EXPECT_EQ(moved.buildTime.minute, 33);
	EXPECT_EQ(source.toString(), "1.5.0.3.rev") << "the numbers stay with the source";

	AppVersion target("", 0, 0, 0, 0, "", "");
	target = std::move(moved);
	EXPECT_EQ(target.name, "Muralon");
	EXPECT_EQ(target.toString(), "1.5.0.3.rev");
	EXPECT_EQ(target.buildTime.day, 19);
}
