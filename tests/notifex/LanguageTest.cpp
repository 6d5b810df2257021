/*
 * Checks how Language looks up texts in the workbook "tray.language" and how it reads and saves
 * the chosen index in "tray.langcfg". Each test writes the files it needs into its own current
 * directory and only then constructs a Language. Lookups that find no text are expected to give
 * back the key, so the parameterized table pairs found texts with many ways of missing one.
 */
#include "Language.h"

#include "Plinth/File.h"
#include "Plinth/StringEx.h"
#include "WorkbookWriter.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Public::Plinth;
using Zelmora::Notifex::WorkbookWriter;

namespace {

// Rows of cells as they go into the workbook. The column is the language index, and column 0
// doubles as the key.
typedef std::vector<std::vector<std::string>> Rows;

// The table reads its files from the current directory: each test gets its own.
class LanguageFiles : public ::testing::Test {
protected:
	void SetUp() override {
		previous_ = File::getCurrentDirectory();
		ASSERT_FALSE(File::setCurrentDirectory(folder_.path()).error());
	}
	// Leaves the folder before folder_ is destroyed along with the fixture.
	void TearDown() override { File::setCurrentDirectory(previous_); }

	// A failed write ends only this helper, with the writer's message printed; the test body
	// carries on.
	void writeTable(const Rows& rows) {
		std::string error;
		ASSERT_TRUE(WorkbookWriter::writeArchive(folder_.file("tray.language"), WorkbookWriter::workbookParts("Tray", rows), error)) << error;
	}
	void writeIndex(const std::string& text) { ASSERT_FALSE(File::save(folder_.file("tray.langcfg"), SharedBuffer(text)).error()); }
	std::string indexFile() { return File::load(folder_.file("tray.langcfg")).toStdString(); }

	ZlTest::TempDir folder_{"notifex-language"};
	std::string previous_;
};

// Each oddity serves a case below: a second row that is skipped, an empty cell, a row shorter than
// the header, and a key that occurs twice.
const Rows table{
	{"English", "Deutsch", "Français", "Español"},
	{"Only in the second row", "nie gelesen", "jamais lu", "nunca leído"},
	{"Start Service", "Dienst starten", "", "Iniciar servicio"},
	{"Stop Service", "old", "ancien", "viejo"},
	{"Exit Tray", "Tray beenden"},
	{"Stop Service", "Dienst beenden"},
};

struct TranslateCase {
	const char* name;
	const char* key;
	int index;
	const char* expected;
};

// For "Stop Service" the last row replaces the earlier one as a whole. Index 1 gives "Dienst
// beenden", while index 2 gives the key and not "ancien", because the last row has just two cells.
const TranslateCase translateCases[] = {
	{"LanguageNames", "English", 2, "Français"},
	{"KeyIsLanguageZero", "Start Service", 0, "Start Service"},
	{"Translated", "Start Service", 3, "Iniciar servicio"},
	{"MissingCellGivesKey", "Start Service", 2, "Start Service"},
	{"ColumnBeyondRowGivesKey", "Exit Tray", 3, "Exit Tray"},
	{"IndexBeyondTableGivesKey", "Exit Tray", 7, "Exit Tray"},
	{"MissingKeyGivesKey", "Service is pausing", 1, "Service is pausing"},
	{"KeysAreCaseSensitive", "start service", 1, "start service"},
	{"SecondRowNeverStored", "Only in the second row", 1, "Only in the second row"},
	{"LastOfTwoRowsWins", "Stop Service", 1, "Dienst beenden"},
	{"LastRowReplacesAllTexts", "Stop Service", 2, "Stop Service"},
};

class LanguageTranslate : public LanguageFiles, public ::testing::WithParamInterface<TranslateCase> {};

}  // namespace

TEST_P(LanguageTranslate, GivesTextOrKey) {
	writeTable(table);
	// The current language must not matter when an index is given.
	writeIndex("1");
	// Constructed after both files are written. The saved index 1 differs from most of the indexes
	// asked for, so a lookup that used it instead would show.
	Language language;
	EXPECT_EQ(language.translate(GetParam().key, GetParam().index), StringEx::string2wstring(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, LanguageTranslate, ::testing::ValuesIn(translateCases),
						 [](const ::testing::TestParamInfo<TranslateCase>& info) { return std::string(info.param.name); });

TEST_F(LanguageFiles, WithoutTableEveryTextIsTheKey) {
	Language language;
	EXPECT_EQ(language.currentIndex(), 0);
	for (int index = 0; index < 4; ++index) EXPECT_EQ(language.translate("English", index), L"English");
	// Without an index argument the current language is used, here 0 because there is no index
	// file either.
	EXPECT_EQ(language.translate("Start Service"), L"Start Service");
}

TEST_F(LanguageFiles, UnreadableTableLoadsNothing) {
	// Tab-separated text instead of a workbook archive. Had it been taken as a table, "English" at
	// index 1 would read "Deutsch".
	ASSERT_FALSE(File::save(folder_.file("tray.language"), SharedBuffer("English\tDeutsch\n")).error());
	Language language;
	EXPECT_EQ(language.translate("English", 1), L"English");
}

TEST_F(LanguageFiles, OneRowLoadsNothing) {
	// The same cells as a proper header, but alone: even the language names are not available
	// then.
	writeTable(Rows{{"English", "Deutsch"}});
	Language language;
	EXPECT_EQ(language.translate("English", 1), L"English");
}

TEST_F(LanguageFiles, IndexFileChoosesAndSaveRewritesIt) {
	writeTable(table);
	// The line break after the number must not disturb reading it.
	writeIndex("3\n");
	{
		Language language;
		EXPECT_EQ(language.currentIndex(), 3);
		EXPECT_EQ(language.translate("Start Service"), L"Iniciar servicio");
		// Saving has three effects checked here: the file holds the bare number without a line
		// break, the index changes, and later lookups use the new column without reloading.
		language.saveIndex(1);
		EXPECT_EQ(indexFile(), "1");
		EXPECT_EQ(language.currentIndex(), 1);
		EXPECT_EQ(language.translate("Start Service"), L"Dienst starten");
	}
	// The next start reads the saved choice.
	Language next;
	EXPECT_EQ(next.currentIndex(), 1);
}

TEST_F(LanguageFiles, EmptyIndexFileIsLanguageZero) {
	writeTable(table);
	// The file exists but holds no number, which must read as 0 just like a missing file.
	writeIndex("");
	Language language;
	EXPECT_EQ(language.currentIndex(), 0);
	EXPECT_EQ(language.translate("Start Service"), L"Start Service");
}
