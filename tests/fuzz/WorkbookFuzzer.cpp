// The workbook reader. Input starting with "PK" is taken as the archive itself; any
// other input is cut at NUL bytes into the usual parts of a workbook, which go into a
// fresh archive, so that the checksums of the archive do not stop every mutation
// before the XML. No crash, no blow-up past the reader's limits, and a workbook that
// reads is consistent (counts are one past the last cell holding a value).
#include "FuzzCheck.h"
#include "Plinth/ExcelReader.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Public::Plinth;

namespace {

const char* const partNames[] = {
	"[Content_Types].xml", "_rels/.rels",           "xl/workbook.xml",          "xl/_rels/workbook.xml.rels",
	"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
};

// The parts stored uncompressed in a zip archive in memory; empty when libzip fails.
std::string archiveOf(const std::vector<std::string>& parts) {
	zip_error_t error;
	zip_error_init(&error);
	zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
	zip_error_fini(&error);
	if (memory == nullptr) return std::string();
	zip_source_keep(memory);
	zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, nullptr);
	if (archive == nullptr) {
		zip_source_free(memory);
		return std::string();
	}
	for (size_t i = 0; i < parts.size(); ++i) {
		zip_source_t* part = zip_source_buffer(archive, parts[i].data(), parts[i].size(), 0);
		zip_int64_t index = part != nullptr ? zip_file_add(archive, partNames[i], part, 0) : -1;
		if (index < 0) {
			zip_source_free(part);
			continue;
		}
		zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
	}
	std::string bytes;
	if (zip_close(archive) != 0) {
		zip_discard(archive);
	} else if (zip_source_open(memory) == 0) {
		char chunk[65536];
		zip_int64_t got;
		while ((got = zip_source_read(memory, chunk, sizeof(chunk))) > 0) bytes.append(chunk, static_cast<size_t>(got));
		zip_source_close(memory);
	}
	zip_source_free(memory);
	return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	std::string input(reinterpret_cast<const char*>(data), size);
	std::string bytes;
	if (input.compare(0, 2, "PK") == 0) {
		bytes = input;
	} else {
		std::vector<std::string> parts;
		size_t begin = 0;
		while (parts.size() < sizeof(partNames) / sizeof(partNames[0])) {
			size_t end = input.find('\0', begin);
			parts.push_back(input.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
			if (end == std::string::npos) break;
			begin = end + 1;
		}
		bytes = archiveOf(parts);
		FUZZ_CHECK(!bytes.empty());
	}

	std::shared_ptr<Excel::WorkBook> book = Excel::readMemory(SharedBuffer(bytes));
	if (!book) return 0;
	for (unsigned s = 0; s < book->sheetCount(); ++s) {
		std::shared_ptr<Excel::Sheet> sheet = book->getSheet(s);
		FUZZ_CHECK(sheet != nullptr);
		unsigned rows = sheet->rowCount();
		unsigned cols = sheet->colCount();
		FUZZ_CHECK((rows == 0) == (cols == 0));
		FUZZ_CHECK(!sheet->cell(rows, 0) && !sheet->cell(0, cols));
		// The last row and column each hold a value somewhere.
		if (rows > 0) {
			std::shared_ptr<Excel::Row> last = sheet->row(rows - 1);
			FUZZ_CHECK(last != nullptr && last->cellCount() > 0 && last->cellCount() <= cols);
			std::shared_ptr<Excel::Col> right = sheet->col(cols - 1);
			FUZZ_CHECK(right != nullptr && right->cellCount() > 0 && right->cellCount() <= rows);
			for (unsigned c = 0; c < last->cellCount(); ++c) {
				std::shared_ptr<Excel::Cell> cell = last->cell(c);
				if (cell) FUZZ_CHECK(sheet->data(rows - 1, c).toString("") == cell->data().toString(""));
			}
		}
	}
	FUZZ_CHECK(book->getSheet(book->sheetCount()) == nullptr);
	return 0;
}
