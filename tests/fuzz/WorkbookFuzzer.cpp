// The workbook reader on any bytes: no crash, no blow-up past its limits, and a
// workbook that reads is consistent (counts are one past the last cell holding a value).
#include "FuzzCheck.h"
#include "Plinth/ExcelReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace Public::Plinth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	std::shared_ptr<Excel::WorkBook> book =
		Excel::readMemory(SharedBuffer(std::string(reinterpret_cast<const char*>(data), size)));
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
