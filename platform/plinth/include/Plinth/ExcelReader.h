// Reads an Office Open XML workbook (.xlsx) from bytes. Rows and columns count from 0
// ("A1" is row 0, column 0); a sheet's rowCount and colCount are one past its last row
// and column holding a value. The workbook and its sheets are read-only and immutable,
// so any thread may read them at once.
#pragma once

#include <cstddef>
#include <memory>

#include "Base/Excel.h"
#include "Plinth/SharedBuffer.h"

namespace Public {
namespace Plinth {
namespace Excel {

// Uncompressed bytes one part of the archive may have, and the whole read may take.
constexpr size_t MaxPartBytes = 32u * 1024 * 1024;
constexpr size_t MaxWorkbookBytes = 128u * 1024 * 1024;
// What one workbook may decode to: relationships, sheets, shared strings and cells
// together, and the bytes of text its cells hold (a shared string counts at each cell
// that names it, since each cell keeps its own copy).
constexpr size_t MaxWorkbookElements = 1000000;
constexpr size_t MaxWorkbookTextBytes = MaxWorkbookBytes;

// The workbook with every sheet, or empty when the bytes are no readable workbook: not
// an archive, a part missing, damaged (checksum) or larger than the limits above,
// malformed XML or a document type declaration in a part, or more elements or cell
// text than the limits above.
std::shared_ptr<WorkBook> readMemory(const SharedBuffer& bytes);

}  // namespace Excel
}  // namespace Plinth
}  // namespace Public
