/*
 * Feeds the workbook reader archives put together in memory from named parts and checks the cells
 * it returns or that it returns no workbook. The readable cases cover the repo's own writer and
 * the different shapes other writers produce. The refused cases mostly start from one valid inline
 * workbook and spoil a single thing, so a refusal can be traced to that change. Cells are
 * addressed from zero, so B2 in the XML is row 1, column 1 in the calls.
 */
#include "Plinth/ExcelReader.h"

#include "Plinth/File.h"
#include "WorkbookWriter.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Public::Plinth;
using Zelmora::Notifex::ArchiveParts;
using Zelmora::Notifex::WorkbookWriter;

namespace {

const char* const Main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const PackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// The file is loaded into memory before the temporary folder goes away on return. With compress
// off, the parts stand in the archive as plain bytes, which the damaged case needs to find its
// place.
SharedBuffer archive(const ArchiveParts& parts, bool compress = true) {
	ZlTest::TempDir folder("notifex-excel");
	std::string path = folder.file("book.xlsx");
	std::string error;
	EXPECT_TRUE(WorkbookWriter::writeArchive(path, parts, error, compress)) << error;
	return File::load(path);
}

// The marker keeps a missing cell apart from one that holds an empty text.
std::string text(Excel::Sheet& sheet, unsigned row, unsigned col) {
	std::shared_ptr<Excel::Cell> cell = sheet.cell(row, col);
	return cell ? cell->data().toString("") : "<absent>";
}

std::string rels(const std::string& body) { return std::string("<Relationships xmlns=\"") + PackageRel + "\">" + body + "</Relationships>"; }

std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
	return "<Relationship Id=\"" + id + "\" Type=\"" + Rel + "/" + type + "\" Target=\"" + target + "\"/>";
}

// The shape another writer gives a workbook: no shared strings but inline ones, absolute
// targets, a gap row, numbers and booleans, and a second sheet.
ArchiveParts inlineWorkbook(const std::string& firstSheet) {
	// The order of the parts is relied on elsewhere: index 2 is the workbook's relationships,
	// which withSharedStrings() replaces, and index 4 is the second sheet, which one case removes.
	// The styles target has no part in the archive, and the reader has to cope with that.
	return ArchiveParts{
		{"_rels/.rels", rels(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
		{"xl/workbook.xml", std::string("<workbook xmlns=\"") + Main + "\"><sheets>" +
								"<sheet xmlns:r=\"" + Rel + "\" name=\"First\" sheetId=\"1\" r:id=\"rId1\"/>" +
								"<sheet xmlns:r=\"" + Rel + "\" name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/>" +
								"</sheets></workbook>"},
		{"xl/_rels/workbook.xml.rels", rels(relationship("rId1", "worksheet", "/xl/worksheets/sheet1.xml") +
											relationship("rId2", "worksheet", "/xl/worksheets/sheet2.xml") +
											relationship("rId3", "styles", "styles.xml"))},
		{"xl/worksheets/sheet1.xml", firstSheet},
		{"xl/worksheets/sheet2.xml", std::string("<worksheet xmlns=\"") + Main +
										 "\"><sheetData><row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>zweites Blatt</t></is>"
										 "</c></row></sheetData></worksheet>"},
	};
}

// Rows 1, 3 and 4 are present and row 2 is left out. The last row and column D give the 4 by 4
// size, and C3, D3 and B4 are read as (2, 2), (2, 3) and (3, 1).
std::string inlineSheet() {
	return std::string("<worksheet xmlns=\"") + Main +
		   "\"><dimension ref=\"A1:D4\"/><sheetData>"
		   "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Key</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Wert</t></is></c></row>"
		   "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Gap row</t></is></c><c r=\"C3\" t=\"n\"><v>42</v></c>"
		   "<c r=\"D3\" t=\"n\"><v>2.5</v></c></row>"
		   "<row r=\"4\"><c r=\"B4\" t=\"b\"><v>1</v></c></row>"
		   "</sheetData></worksheet>";
}

}  // namespace

TEST(ExcelReader, ReadsSharedStringsAsWritten) {
	// Rows of different length, an empty text and characters that need escaping in XML. The width
	// comes from the longest row, and the empty text reads back as an absent cell.
	std::vector<std::vector<std::string>> rows{{"English", "Deutsch", "Français"}, {"skip"}, {"Start Service", "", "Démarrer & <go>"}};
	std::shared_ptr<Excel::WorkBook> book = Excel::readMemory(archive(WorkbookWriter::workbookParts("Tray", rows)));
	ASSERT_TRUE(book);
	ASSERT_EQ(book->sheetCount(), 1u);
	std::shared_ptr<Excel::Sheet> sheet = book->getSheet(0);
	ASSERT_TRUE(sheet);
	EXPECT_EQ(sheet->name(), "Tray");
	EXPECT_EQ(sheet->rowCount(), 3u);
	EXPECT_EQ(sheet->colCount(), 3u);
	EXPECT_EQ(text(*sheet, 0, 2), "Français");
	EXPECT_EQ(text(*sheet, 2, 0), "Start Service");
	EXPECT_EQ(text(*sheet, 2, 1), "<absent>");
	EXPECT_EQ(text(*sheet, 2, 2), "Démarrer & <go>");
	EXPECT_EQ(text(*sheet, 1, 1), "<absent>");
	EXPECT_EQ(sheet->data(0, 1).toString(), "Deutsch");
	// Asking past the last sheet gives null.
	EXPECT_FALSE(book->getSheet(1));
}

TEST(ExcelReader, ReadsInlineStringsNumbersBooleansAndGaps) {
	std::shared_ptr<Excel::WorkBook> book = Excel::readMemory(archive(inlineWorkbook(inlineSheet())));
	ASSERT_TRUE(book);
	ASSERT_EQ(book->sheetCount(), 2u);
	std::shared_ptr<Excel::Sheet> sheet = book->getSheet(0);
	ASSERT_TRUE(sheet);
	EXPECT_EQ(sheet->name(), "First");
	EXPECT_EQ(sheet->rowCount(), 4u);
	EXPECT_EQ(sheet->colCount(), 4u);
	EXPECT_EQ(text(*sheet, 0, 1), "Wert");
	EXPECT_EQ(text(*sheet, 2, 0), "Gap row");

	std::shared_ptr<Excel::Cell> integer = sheet->cell(2, 2);
	ASSERT_TRUE(integer);
	// The XML has the same type for 42 and 2.5; the reader makes an integer of the one without a
	// fraction.
	EXPECT_EQ(integer->type(), Value::Type_Int);
	EXPECT_EQ(integer->data().toInt(), 42);
	EXPECT_EQ(integer->data().toString(""), "42");
	EXPECT_DOUBLE_EQ(sheet->data(2, 3).toDouble(), 2.5);
	EXPECT_EQ(sheet->data(3, 1).type(), Value::Type_Bool);
	EXPECT_TRUE(sheet->data(3, 1).toBool());

	// The empty row between has no cells, and no row object.
	EXPECT_FALSE(sheet->row(1));
	EXPECT_FALSE(sheet->cell(1, 0));
	std::shared_ptr<Excel::Row> row = sheet->row(2);
	ASSERT_TRUE(row);
	// Row 3 holds just A, C and D, but the count is the width of the sheet and the hole at B is
	// null. Columns work the same way below: column B has four places, of which B3 is empty.
	EXPECT_EQ(row->cellCount(), 4u);
	EXPECT_FALSE(row->cell(1));
	std::shared_ptr<Excel::Col> col = sheet->col(1);
	ASSERT_TRUE(col);
	EXPECT_EQ(col->cellCount(), 4u);
	EXPECT_EQ(col->data(0).toString(), "Wert");
	EXPECT_FALSE(col->cell(2));

	// Read-only: nothing changes a cell.
	EXPECT_FALSE(integer->setData(Value(7)));
	EXPECT_EQ(sheet->data(2, 2).toInt(), 42);

	std::shared_ptr<Excel::Sheet> second = book->getSheet(1);
	ASSERT_TRUE(second);
	EXPECT_EQ(text(*second, 1, 1), "zweites Blatt");
}

TEST(ExcelReader, RichTextPrefixedNamesAndCellsWithoutPositions) {
	// Rich text runs join, phonetic runs do not count; a prefixed namespace reads the
	// same; cells and rows without positions follow the previous ones; a cell with only
	// a style is absent; a formula keeps its text result.
	std::string strings = std::string("<x:sst xmlns:x=\"") + Main +
						  "\"><x:si><x:r><x:rPr><x:b/></x:rPr><x:t>Start </x:t></x:r><x:r><x:t>Service</x:t></x:r>"
						  "<x:rPh sb=\"0\" eb=\"1\"><x:t>IGNORED</x:t></x:rPh></x:si><x:si><x:t xml:space=\"preserve\"> kept </x:t></x:si></x:sst>";
	// Without positions the cells count on from A1. The styled cell takes up B1 though it is
	// absent, so the third lands in C1, shown by " kept " at (0, 2). The second row follows the
	// first and becomes row 2, in line with its B2.
	std::string sheet = std::string("<x:worksheet xmlns:x=\"") + Main +
						"\"><x:sheetData><x:row><x:c t=\"s\"><x:v>0</x:v></x:c><x:c s=\"3\"/><x:c t=\"s\"><x:v>1</x:v></x:c></x:row>"
						"<x:row><x:c r=\"B2\" t=\"str\"><x:f>CONCAT(A1)</x:f><x:v>Start Service</x:v></x:c></x:row>"
						"</x:sheetData></x:worksheet>";
	// This archive has no _rels/.rels, so the workbook part must be found without it. The sheet's
	// target has to be resolved from the xl folder and its dot segments removed, to
	// xl/worksheets/s.xml; the strings part has an unusual name and is found just by its
	// relationship.
	ArchiveParts parts{
		{"xl/workbook.xml", std::string("<x:workbook xmlns:x=\"") + Main + "\" xmlns:r=\"" + Rel +
								"\"><x:sheets><x:sheet name=\"S\" sheetId=\"1\" r:id=\"rId7\"/></x:sheets></x:workbook>"},
		{"xl/_rels/workbook.xml.rels",
		 rels(relationship("rId7", "worksheet", "./worksheets/../worksheets/s.xml") + relationship("rId8", "sharedStrings", "strings.xml"))},
		{"xl/worksheets/s.xml", sheet},
		{"xl/strings.xml", strings},
	};
	std::shared_ptr<Excel::WorkBook> book = Excel::readMemory(archive(parts));
	ASSERT_TRUE(book);
	std::shared_ptr<Excel::Sheet> first = book->getSheet(0);
	ASSERT_TRUE(first);
	EXPECT_EQ(text(*first, 0, 0), "Start Service");
	EXPECT_EQ(text(*first, 0, 1), "<absent>");
	EXPECT_EQ(text(*first, 0, 2), " kept ");
	EXPECT_EQ(text(*first, 1, 1), "Start Service");
	EXPECT_EQ(first->rowCount(), 2u);
	EXPECT_EQ(first->colCount(), 3u);
}

// Holds a function and not the bytes, so the very large archives are built when their own test
// runs and not for the whole table at startup.
struct UnreadableCase {
	const char* name;
	SharedBuffer (*bytes)();
};

class ExcelReaderRefuses : public ::testing::TestWithParam<UnreadableCase> {};

namespace {

ArchiveParts withFirstSheet(const std::string& sheet) { return inlineWorkbook(sheet); }

// The cell text goes in unchecked, so cases can pass broken XML or bad references. A0 names row 0
// although rows start at 1, and XFE is column 16385, one past the last column XFD.
std::string sheetWithCell(const std::string& cell) {
	return std::string("<worksheet xmlns=\"") + Main + "\"><sheetData><row r=\"1\">" + cell + "</row></sheetData></worksheet>";
}

// Readable as it stands, so that refusing the truncated copy is due to the cut.
SharedBuffer validBytes() { return archive(inlineWorkbook(inlineSheet())); }

// The inline workbook with a shared strings part and a first sheet of cells.
SharedBuffer withSharedStrings(const std::string& strings, const std::string& cells) {
	ArchiveParts parts = inlineWorkbook(sheetWithCell(cells));
	// Replaces the relationships of the inline workbook so that rId3 leads to the shared strings
	// instead of the styles; without this the added part would not be referred to.
	parts[2].second = rels(relationship("rId1", "worksheet", "/xl/worksheets/sheet1.xml") +
						   relationship("rId2", "worksheet", "/xl/worksheets/sheet2.xml") +
						   relationship("rId3", "sharedStrings", "sharedStrings.xml"));
	parts.push_back({"xl/sharedStrings.xml", std::string("<sst xmlns=\"") + Main + "\">" + strings + "</sst>"});
	return archive(parts);
}

// Reserves the full size first, as the limit cases build very long texts from short pieces.
std::string repeated(const std::string& text, size_t times) {
	std::string all;
	all.reserve(text.size() * times);
	for (size_t i = 0; i < times; ++i) all += text;
	return all;
}

const UnreadableCase unreadableCases[] = {
	{"Empty", []() { return SharedBuffer(); }},
	{"NotAnArchive",
	 []() {
		 // Begins with the signature of a zip entry, so a look at the first bytes is not enough to
		 // refuse it. The length leaves out the terminating zero.
		 static const char bytes[] = "PK\x03\x04 this is no zip archive at all";
		 return SharedBuffer(bytes, sizeof(bytes) - 1);
	 }},
	{"TruncatedArchive",
	 []() {
		 // A zip archive keeps its directory at the end, so half of the bytes no longer contain it
		 // whole.
		 SharedBuffer whole = validBytes();
		 return SharedBuffer(whole.buffer(), whole.length() / 2);
	 }},
	{"NoWorkbookPart", []() { return archive(ArchiveParts{{"docProps/app.xml", "<Properties/>"}}); }},
	{"SheetPartMissing",
	 []() {
		 ArchiveParts parts = inlineWorkbook(inlineSheet());
		 // Removes the second sheet, which the workbook still lists. The first sheet is intact, so
		 // one missing sheet is enough to refuse the whole book.
		 parts.erase(parts.begin() + 4);
		 return archive(parts);
	 }},
	{"MalformedXml", []() { return archive(withFirstSheet(sheetWithCell("<c r=\"A1\" t=\"inlineStr\"><is><t>open</is></c>"))); }},
	{"DocumentType",
	 []() {
		 // The entity b expands to four times eight letters, 32 in all, so it is the document type
		 // that is refused and not the amount of text.
		 return archive(withFirstSheet(std::string("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>") +
									   sheetWithCell("<c r=\"A1\" t=\"inlineStr\"><is><t>&b;</t></is></c>")));
	 }},
	{"SharedStringOutOfRange", []() { return archive(withFirstSheet(sheetWithCell("<c r=\"A1\" t=\"s\"><v>0</v></c>"))); }},
	{"BadCellReference", []() { return archive(withFirstSheet(sheetWithCell("<c r=\"A0\"><v>1</v></c>"))); }},
	{"CellBeyondGrid", []() { return archive(withFirstSheet(sheetWithCell("<c r=\"XFE1\"><v>1</v></c>"))); }},
	{"PartOverLimit",
	 []() {
		 // Deflates to a few tens of kilobytes, inflates past the limit of one part.
		 std::string padding(Excel::MaxPartBytes, ' ');
		 // The padding alone fills the limit, and the tags around it push the part over.
		 return archive(withFirstSheet(std::string("<worksheet xmlns=\"") + Main + "\">" + padding + "</worksheet>"));
	 }},
	{"SharedStringCopiesOverTextLimit",
	 []() {
		 // Each cell keeps its own copy of a shared string: a few kilobytes of archive
		 // would otherwise decode to more text than the whole archive may inflate to.
		 const size_t stringBytes = 1024 * 1024;
		 std::string big = "<si><t>" + std::string(stringBytes, 'x') + "</t></si>";
		 // The division rounds down, so one more cell puts the sum of the copies above the limit,
		 // with or without a remainder.
		 return withSharedStrings(big, repeated("<c t=\"s\"><v>0</v></c>", Excel::MaxWorkbookTextBytes / stringBytes + 1));
	 }},
	{"CellsOverElementLimit",
	 []() {
		 // Rows of the grid's full width without references, more cells than the limit.
		 std::string row = "<row>" + repeated("<c><v>1</v></c>", 16384) + "</row>";
		 // Rounded down plus one, as above: the rows hold at least one cell more than the limit.
		 // Each row stops at 16384 cells so that the grid's width is not what is refused.
		 std::string rows = repeated(row, Excel::MaxWorkbookElements / 16384 + 1);
		 return archive(withFirstSheet(std::string("<worksheet xmlns=\"") + Main + "\"><sheetData>" + rows +
									   "</sheetData></worksheet>"));
	 }},
	{"SharedStringsOverElementLimit",
	 []() { return withSharedStrings(repeated("<si/>", Excel::MaxWorkbookElements + 1), "<c t=\"s\"><v>0</v></c>"); }},
	{"DamagedPart",
	 []() {
		 // The marker is an XML comment, so changing a letter in it leaves the sheet well formed
		 // with the same cells. Just the checksum of the part can reveal the damage.
		 std::string marker = "<!--" + std::string(64, 'm') + "-->";
		 SharedBuffer bytes = archive(withFirstSheet(sheetWithCell(marker)), false);
		 std::string damaged = bytes.toStdString();
		 size_t at = damaged.find(marker);
		 EXPECT_NE(at, std::string::npos);
		 // The opening "<!--" takes four characters, so offset 10 falls among the 64 letters m and
		 // the comment's delimiters stay whole.
		 if (at != std::string::npos) damaged[at + 10] = 'n';
		 return SharedBuffer(damaged);
	 }},
};

}  // namespace

// Refusal means a null workbook, for bad input of every kind in the table, and not an exception.
TEST_P(ExcelReaderRefuses, GivesNoWorkbook) {
	SharedBuffer bytes = GetParam().bytes();
	EXPECT_FALSE(Excel::readMemory(bytes));
}

INSTANTIATE_TEST_SUITE_P(Bytes, ExcelReaderRefuses, ::testing::ValuesIn(unreadableCases),
						 [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

TEST(ExcelReader, StoredPartReadsWhenUndamaged) {
	// The damaged case above refuses because of the flipped byte, not because stored parts fail.
	std::string marker = "<!--" + std::string(64, 'm') + "-->";
	// Same marker and the same uncompressed storage as the damaged case, but with no byte changed
	// and a cell added to read back.
	std::shared_ptr<Excel::WorkBook> book =
		Excel::readMemory(archive(withFirstSheet(sheetWithCell(marker + "<c r=\"A1\"><v>5</v></c>")), false));
	ASSERT_TRUE(book);
	EXPECT_EQ(book->getSheet(0)->data(0, 0).toInt(), 5);
}
