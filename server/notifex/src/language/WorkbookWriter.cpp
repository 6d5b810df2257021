/*
 * Builds the XML parts of a one-sheet workbook in memory and packs a list of named parts into a
 * zip file with libzip. workbookParts turns rows of text into cells that hold indexes into a
 * shared string table, with cellReference giving the addresses and escape protecting the text.
 * writeArchive knows nothing about workbooks and adds the pairs it is given in their order. Only
 * the ArchiveParts list joins the two steps, so a caller can change or add parts in between.
 */
#include "WorkbookWriter.h"

#include <zip.h>

#include <cstdio>
#include <map>

namespace Zelmora {
namespace Notifex {

namespace {

// Each Override names a part that workbookParts returns, with a leading slash added, so renaming a
// part there needs the same change here.
const char* const ContentTypes =
	"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
	"<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
	"<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
	"<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
	"<Override PartName=\"/xl/workbook.xml\" "
	"ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
	"<Override PartName=\"/xl/worksheets/sheet1.xml\" "
	"ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
	"<Override PartName=\"/xl/sharedStrings.xml\" "
	"ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
	"</Types>";

const char* const RootRelationships =
	"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
	"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
	"<Relationship Id=\"rId1\" "
	"Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
	"Target=\"xl/workbook.xml\"/>"
	"</Relationships>";

// The r:id of the sheet element in workbookParts refers to rId1 here, so the two must change
// together. Targets are relative to the xl folder, where the workbook part lies.
const char* const WorkbookRelationships =
	"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
	"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
	"<Relationship Id=\"rId1\" "
	"Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
	"Target=\"worksheets/sheet1.xml\"/>"
	"<Relationship Id=\"rId2\" "
	"Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
	"Target=\"sharedStrings.xml\"/>"
	"</Relationships>";

const char* const MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const RelationshipNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace

// Each input byte is handled once, so the "&" of an inserted entity is not escaped again: "a<b"
// becomes "a&lt;b". Apostrophes pass unchanged, so an attribute holding the result must be in
// double quotes. UTF-8 text survives, since bytes of multi-byte characters never equal these ASCII
// characters.
std::string WorkbookWriter::escape(const std::string& text) {
	std::string out;
	for (char c : text) {
		switch (c) {
			case '&': out += "&amp;"; break;
			case '<': out += "&lt;"; break;
			case '>': out += "&gt;"; break;
			case '"': out += "&quot;"; break;
			default: out += c;
		}
	}
	return out;
}

std::string WorkbookWriter::cellReference(unsigned row, unsigned col) {
	std::string letters;
	// Column letters are base 26 without a zero digit, hence n - 1 in both places. Column 27
	// starts with n = 28: 27 % 26 = 1 gives "B", then n = 27 / 26 = 1 gives "A" in front, so the
	// result is "AB".
	for (unsigned n = col + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
	return letters + std::to_string(row + 1);
}

ArchiveParts WorkbookWriter::workbookParts(const std::string& sheetName, const std::vector<std::vector<std::string>>& rows) {
	std::vector<std::string> strings;
	// Maps each distinct text to its position in strings, so a repeated text is stored once and
	// its cells share the index.
	std::map<std::string, size_t> indexOf;
	std::string sheet = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") +
						MainNamespace + "\"><sheetData>";
	for (size_t r = 0; r < rows.size(); ++r) {
		sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
		for (size_t c = 0; c < rows[r].size(); ++c) {
			const std::string& text = rows[r][c];
			// Only the cell is left out; c still advances, so {"a", "", "b"} in the first row
			// fills A1 and C1.
			if (text.empty()) continue;
			auto found = indexOf.find(text);
			if (found == indexOf.end()) {
				// The size before push_back is the index the new text is about to get, so this
				// must come first. The texts x, y, x give the indexes 0, 1, 0.
				found = indexOf.emplace(text, strings.size()).first;
				strings.push_back(text);
			}
			sheet += "<c r=\"" + cellReference(static_cast<unsigned>(r), static_cast<unsigned>(c)) + "\" t=\"s\"><v>" +
					 std::to_string(found->second) + "</v></c>";
		}
		sheet += "</row>";
	}
	sheet += "</sheetData></worksheet>";

	std::string shared = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") +
						 MainNamespace + "\" count=\"" + std::to_string(strings.size()) + "\" uniqueCount=\"" +
						 std::to_string(strings.size()) + "\">";
	// Without xml:space="preserve" a reader may drop spaces at the ends of a text. The order of
	// strings must stay as it is, since cells refer to it by index.
	for (const std::string& text : strings) shared += "<si><t xml:space=\"preserve\">" + escape(text) + "</t></si>";
	shared += "</sst>";

	std::string workbook = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"") +
						   MainNamespace + "\" xmlns:r=\"" + RelationshipNamespace + "\"><sheets><sheet name=\"" +
						   escape(sheetName) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

	return ArchiveParts{{"[Content_Types].xml", ContentTypes},
						{"_rels/.rels", RootRelationships},
						{"xl/workbook.xml", workbook},
						{"xl/_rels/workbook.xml.rels", WorkbookRelationships},
						{"xl/worksheets/sheet1.xml", sheet},
						{"xl/sharedStrings.xml", shared}};
}

bool WorkbookWriter::writeArchive(const std::string& path, const ArchiveParts& parts, std::string& error, bool compress) {
	int code = 0;
	// No archive exists to ask for a reason when opening fails, so it comes back through code
	// instead.
	zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
	if (archive == nullptr) {
		zip_error_t reason;
		zip_error_init_with_code(&reason, code);
		error = path + ": " + zip_error_strerror(&reason);
		zip_error_fini(&reason);
		return false;
	}
	for (const auto& part : parts) {
		// The archive reads the bytes when it is closed; parts outlives that.
		zip_source_t* source = zip_source_buffer(archive, part.second.data(), part.second.size(), 0);
		// A part name that occurs twice replaces the earlier entry instead of failing. A null
		// source becomes -1, so both failures share the branch below.
		zip_int64_t index = source != nullptr ? zip_file_add(archive, part.first.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
		if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
			// The archive owns the source once zip_file_add succeeds. It is freed here only if
			// adding failed; after a failed compression call, zip_discard takes care of it.
			if (index < 0 && source != nullptr) zip_source_free(source);
			// The message belongs to the archive, so it is copied before zip_discard frees that.
			error = path + ": " + zip_strerror(archive);
			zip_discard(archive);
			return false;
		}
	}
	// libzip writes the file here, so disk errors show up only now. A failed close leaves the
	// archive allocated, which is why it still has to be discarded.
	if (zip_close(archive) != 0) {
		error = path + ": " + zip_strerror(archive);
		zip_discard(archive);
		return false;
	}
	return true;
}

}  // namespace Notifex
}  // namespace Zelmora
