// Writes small .xlsx workbooks: the build makes the tray's language workbook with it
// from a tab-separated source, and tests make their own workbooks. Not part of Notifex.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zelmora {
namespace Notifex {

// (part name, content) in archive order.
typedef std::vector<std::pair<std::string, std::string>> ArchiveParts;

class WorkbookWriter {
public:
	// A zip archive of the parts at path (replaced), deflated or stored as they are;
	// false with error set on failure.
	static bool writeArchive(const std::string& path, const ArchiveParts& parts, std::string& error, bool compress = true);
	// The parts of a one-sheet workbook whose rows hold shared strings; an empty text
	// leaves its cell out.
	static ArchiveParts workbookParts(const std::string& sheetName, const std::vector<std::vector<std::string>>& rows);
	// Text escaped for XML content and attribute values.
	static std::string escape(const std::string& text);
	// "A1" for row 0, column 0.
	static std::string cellReference(unsigned row, unsigned col);
};

}  // namespace Notifex
}  // namespace Zelmora
