// Inner parts of the workbook reader: the archive with its size limits, and the XML
// parts turned into plain records.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Plinth/SharedBuffer.h"
#include "Plinth/Value.h"

namespace Public {
namespace Plinth {
namespace Excel {

// A zip archive in memory. Parts are looked up by name without regard to case.
class ExcelArchive {
public:
	ExcelArchive();
	~ExcelArchive();
	ExcelArchive(const ExcelArchive&) = delete;
	ExcelArchive& operator=(const ExcelArchive&) = delete;

	// False when the bytes are no consistent zip archive.
	bool open(const SharedBuffer& bytes);
	bool hasPart(const std::string& name) const;
	// The part's uncompressed bytes; false when it is missing, damaged or over the limits.
	bool readPart(const std::string& name, std::string& content);

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

struct Relationship {
	std::string type;
	// Part name inside the archive, already resolved against the source part; empty
	// for a target outside the archive.
	std::string target;
};
typedef std::map<std::string, Relationship> Relationships;

struct SheetEntry {
	std::string name;
	std::string relationshipId;
};

struct SheetData {
	// row -> column -> value; only cells that hold a value.
	std::map<unsigned, std::map<unsigned, Value>> cells;
	unsigned rowCount = 0;
	unsigned colCount = 0;
};

// What is left of one workbook's element and cell text limits; every part's parse
// draws on the same budget.
class DecodeBudget {
public:
	DecodeBudget(size_t elements, size_t textBytes) : elements_(elements), textBytes_(textBytes) {}
	// False, taking nothing, when the element or the text would exceed what is left.
	bool take(size_t textBytes) {
		if (elements_ == 0 || textBytes > textBytes_) return false;
		--elements_;
		textBytes_ -= textBytes;
		return true;
	}

private:
	size_t elements_;
	size_t textBytes_;
};

// Each returns false for malformed XML, a document type declaration, content that
// breaks the part's rules (bad cell reference, shared string index out of range) or
// more than the budget allows: one element per relationship, sheet, shared string and
// cell, and the text of each cell.
bool parseRelationships(const std::string& xml, const std::string& sourcePart, Relationships& relationships,
						DecodeBudget& budget);
bool parseWorkbook(const std::string& xml, std::vector<SheetEntry>& sheets, DecodeBudget& budget);
bool parseSharedStrings(const std::string& xml, std::vector<std::string>& strings, DecodeBudget& budget);
bool parseSheet(const std::string& xml, const std::vector<std::string>& sharedStrings, SheetData& sheet,
				DecodeBudget& budget);

// The name of the relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string relationshipsPartOf(const std::string& part);
// A relationship target resolved against the folder of sourcePart; empty when it leaves the archive.
std::string resolveTarget(const std::string& sourcePart, const std::string& target);
// "B3" -> row 2, column 1; false for anything else or beyond the sheet grid.
bool parseCellReference(const std::string& reference, unsigned& row, unsigned& col);

}  // namespace Excel
}  // namespace Plinth
}  // namespace Public
