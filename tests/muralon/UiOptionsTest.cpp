/*
 * Checks how the client's UI mode reads its command line: the program, the role and the screen key
 * come first, and options are read after them. The words match in any case, and too few arguments
 * end main_ui with -1 and a message.
 */
#include "Muralon/MainUi.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct OptionsCase {
	std::string name;
	std::vector<std::string> arguments;
	bool recover;
	std::string matrixId;
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class UiOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(UiOptionsTest, ReadsTheOptionsAfterTheScreenKey) {
	std::vector<std::string> texts = {"Muralon", "/ui", "screen-1"};
	texts.insert(texts.end(), GetParam().arguments.begin(), GetParam().arguments.end());
	std::vector<char*> argv;
	// Pointers are taken once texts is complete, since a later insertion could reallocate it and
	// leave them dangling.
	for (std::string& text : texts) argv.push_back(&text[0]);
	argv.push_back(nullptr);
	UiOptions options = parseUiOptions(static_cast<int>(texts.size()), argv.data());
	EXPECT_EQ(options.recover, GetParam().recover);
	EXPECT_EQ(options.matrixId, GetParam().matrixId);
}

// The id option consumes the next word whatever it is, so "martrixid recover" gives the id
// "recover" and leaves recover false. As the last word it has no value and the id stays empty.
INSTANTIATE_TEST_SUITE_P(
	Arguments, UiOptionsTest,
	::testing::Values(OptionsCase{"none", {}, false, ""}, OptionsCase{"recoverInCapitals", {"RECOVER"}, true, ""},
					  OptionsCase{"matrixIdLast", {"martrixid"}, false, ""},
					  OptionsCase{"matrixIdTakesRecoverAsId", {"martrixid", "recover"}, false, "recover"},
					  OptionsCase{"both", {"recover", "MartrixId", "m-7"}, true, "m-7"},
					  OptionsCase{"unknownIgnored", {"fullscreen", "martrixid", "m-1", "x"}, false, "m-1"}),
	[](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

TEST(UiOptionsKeyTest, TheScreenKeyIsNotReadAsAnOption) {
	char program[] = "Muralon";
	char role[] = "/ui";
	char key[] = "recover";
	char* argv[] = {program, role, key, nullptr};
	EXPECT_FALSE(parseUiOptions(3, argv).recover);
}

TEST(MainUiTest, TooFewArgumentsAreAParameterError) {
	char program[] = "Muralon";
	char role[] = "/ui";
	char* argv[] = {program, role, nullptr};
	testing::internal::CaptureStdout();
	EXPECT_EQ(main_ui(2, argv), -1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "parameter error!\n");
}

}  // namespace
