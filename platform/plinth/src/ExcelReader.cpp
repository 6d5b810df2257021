/*
 * Reads a workbook held in memory into a read-only tree of sheets, rows, columns and cells.
 * readMemory goes from the package relationships to the workbook part, then to its own
 * relationships, the shared strings and each sheet in workbook order. One DecodeBudget runs
 * through all the parsing, so its limits hold for the whole workbook and not per part. A part that
 * cannot be read or parsed makes the whole result null.
 */
#include "Plinth/ExcelReader.h"

#include "Excel_p.h"

#include <utility>

namespace Public {
namespace Plinth {
namespace Excel {

namespace {

// Relationship types are URIs whose beginning differs between the transitional and strict schemas,
// so only their ends are compared.
const char* const OfficeDocumentType = "/officeDocument";
const char* const SharedStringsType = "/sharedStrings";
const char* const WorksheetType = "/worksheet";

bool endsWith(const std::string& text, const std::string& end) {
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The workbook read-only: setting a value is refused.
class ReadCell : public Cell {
public:
	explicit ReadCell(const Value& value) : value_(value) {}
	Value data() override { return value_; }
	bool setData(const Value&) override { return false; }
	Value::Type type() const override { return value_.type(); }

private:
	Value value_;
};

// Cells by zero-based index. Only cells with a value are present, so a gap costs nothing.
typedef std::map<unsigned, std::shared_ptr<Cell>> CellLine;

// A gap gives an empty Value here, while cellOf gives a null pointer for it.
Value valueOf(const CellLine& line, unsigned index) {
	auto found = line.find(index);
	return found != line.end() ? found->second->data() : Value();
}

std::shared_ptr<Cell> cellOf(const CellLine& line, unsigned index) {
	auto found = line.find(index);
	return found != line.end() ? found->second : std::shared_ptr<Cell>();
}

// The map is ordered, so the last key is the highest: cells at 2 and 5 give 6.
unsigned extentOf(const CellLine& line) { return line.empty() ? 0 : line.rbegin()->first + 1; }

class ReadRow : public Row {
public:
	explicit ReadRow(CellLine cells) : cells_(std::move(cells)) {}
	Value data(unsigned col) override { return valueOf(cells_, col); }
	// One past the last column of this row that holds a value.
	unsigned cellCount() const override { return extentOf(cells_); }
	std::shared_ptr<Cell> cell(unsigned col) override { return cellOf(cells_, col); }

private:
	CellLine cells_;
};

class ReadCol : public Col {
public:
	explicit ReadCol(CellLine cells) : cells_(std::move(cells)) {}
	Value data(unsigned row) override { return valueOf(cells_, row); }
	// One past the last row of this column that holds a value.
	unsigned cellCount() const override { return extentOf(cells_); }
	std::shared_ptr<Cell> cell(unsigned row) override { return cellOf(cells_, row); }

private:
	CellLine cells_;
};

class ReadSheet : public Sheet {
public:
	// Builds a row index and a column index over the same Cell objects, so both views of a
	// position return the same cell.
	ReadSheet(const std::string& name, const SheetData& data)
		: name_(name), rowCount_(data.rowCount), colCount_(data.colCount) {
		for (const auto& line : data.cells) {
			CellLine cells;
			for (const auto& entry : line.second) cells[entry.first] = std::make_shared<ReadCell>(entry.second);
			rows_[line.first] = std::make_shared<ReadRow>(cells);
			for (const auto& entry : cells) columns_[entry.first][line.first] = entry.second;
		}
	}

	std::string name() override { return name_; }
	unsigned rowCount() override { return rowCount_; }
	unsigned colCount() override { return colCount_; }
	std::shared_ptr<Cell> cell(unsigned row, unsigned col) override {
		auto found = rows_.find(row);
		return found != rows_.end() ? found->second->cell(col) : std::shared_ptr<Cell>();
	}
	// Null for a row without values, even if it lies below rowCount().
	std::shared_ptr<Row> row(unsigned row) override {
		auto found = rows_.find(row);
		return found != rows_.end() ? found->second : std::shared_ptr<Row>();
	}
	// Builds a new ReadCol on each call; the map is copied but the cells are shared.
	std::shared_ptr<Col> col(unsigned col) override {
		auto found = columns_.find(col);
		return found != columns_.end() ? std::make_shared<ReadCol>(found->second) : std::shared_ptr<Col>();
	}
	Value data(unsigned row, unsigned col) override {
		std::shared_ptr<Cell> found = cell(row, col);
		return found ? found->data() : Value();
	}

private:
	std::string name_;
	unsigned rowCount_;
	unsigned colCount_;
	std::map<unsigned, std::shared_ptr<ReadRow>> rows_;
	std::map<unsigned, CellLine> columns_;
};

class ReadWorkBook : public WorkBook {
public:
	explicit ReadWorkBook(std::vector<std::shared_ptr<Sheet>> sheets) : sheets_(std::move(sheets)) {}
	std::shared_ptr<Sheet> getSheet(unsigned index) override {
		return index < sheets_.size() ? sheets_[index] : std::shared_ptr<Sheet>();
	}
	unsigned sheetCount() override { return static_cast<unsigned>(sheets_.size()); }

private:
	std::vector<std::shared_ptr<Sheet>> sheets_;
};

// Fails if the relationships part is absent as well as when it does not parse.
bool readRelationships(ExcelArchive& archive, const std::string& sourcePart, Relationships& relationships,
					   DecodeBudget& budget) {
	std::string xml;
	return archive.readPart(relationshipsPartOf(sourcePart), xml) &&
		   parseRelationships(xml, sourcePart, relationships, budget);
}

std::string targetOfType(const Relationships& relationships, const char* type) {
	for (const auto& entry : relationships) {
		// External relationships were stored with an empty target and are passed over, as they
		// name nothing inside the archive.
		if (endsWith(entry.second.type, type) && !entry.second.target.empty()) return entry.second.target;
	}
	return std::string();
}

}  // namespace

std::shared_ptr<WorkBook> readMemory(const SharedBuffer& bytes) {
	ExcelArchive archive;
	if (!archive.open(bytes)) return nullptr;
	DecodeBudget budget(MaxWorkbookElements, MaxWorkbookTextBytes);

	// The package's own relationships name the workbook part; writers that leave them
	// out all use the usual name.
	std::string workbookPart = "xl/workbook.xml";
	if (archive.hasPart("_rels/.rels")) {
		Relationships root;
		std::string xml;
		// The empty source part stands for the package root, so targets resolve from the top of
		// the archive.
		if (!archive.readPart("_rels/.rels", xml) || !parseRelationships(xml, std::string(), root, budget)) return nullptr;
		std::string named = targetOfType(root, OfficeDocumentType);
		if (!named.empty()) workbookPart = named;
	}

	std::string xml;
	std::vector<SheetEntry> entries;
	if (!archive.readPart(workbookPart, xml) || !parseWorkbook(xml, entries, budget)) return nullptr;
	Relationships relationships;
	if (!readRelationships(archive, workbookPart, relationships, budget)) return nullptr;

	std::vector<std::string> sharedStrings;
	std::string stringsPart = targetOfType(relationships, SharedStringsType);
	// A missing strings part is accepted and leaves the table empty; a cell that then refers to a
	// shared string makes parseSheet fail.
	if (!stringsPart.empty() && archive.hasPart(stringsPart)) {
		if (!archive.readPart(stringsPart, xml) || !parseSharedStrings(xml, sharedStrings, budget)) return nullptr;
	}

	std::vector<std::shared_ptr<Sheet>> sheets;
	for (const SheetEntry& entry : entries) {
		auto found = relationships.find(entry.relationshipId);
		if (found == relationships.end() || !endsWith(found->second.type, WorksheetType)) {
			// Chart sheets and dialog sheets hold no cells; they keep their place empty.
			if (found != relationships.end() && !found->second.target.empty()) {
				// An empty sheet is added instead of skipping the entry, so that getSheet()
				// indexes still match the order in the workbook.
				sheets.push_back(std::make_shared<ReadSheet>(entry.name, SheetData()));
				continue;
			}
			// Reached when the sheet's relationship id is unknown, or when a sheet of another type
			// has no target inside the archive.
			return nullptr;
		}
		SheetData data;
		if (!archive.readPart(found->second.target, xml) || !parseSheet(xml, sharedStrings, data, budget)) return nullptr;
		sheets.push_back(std::make_shared<ReadSheet>(entry.name, data));
	}
	return std::make_shared<ReadWorkBook>(std::move(sheets));
}

}  // namespace Excel
}  // namespace Plinth
}  // namespace Public
