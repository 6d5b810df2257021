// Spreadsheet classes as the library's workbook reader hands them out. Every
// operation that is not pure answers "nothing" (false, 0, an empty Value, text or
// pointer) unless the library's class overrides it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Plinth/Value.h"

namespace Public {
namespace Plinth {
namespace Excel {

// Style records; their content comes with the workbook writer, which the system
// does not use.
struct Color {};
struct Font {};
struct Format {};
struct Side {};

class Cell {
public:
	virtual ~Cell() {}

	virtual Value data() { return Value(); }
	virtual bool setData(const Value& value) = 0;
	virtual Value::Type type() const = 0;
	virtual bool fill(const std::shared_ptr<Color>&) { return false; }
	virtual bool fill(const Color&) { return false; }
	virtual bool font(const std::shared_ptr<Font>&) { return false; }
	virtual bool format(const std::shared_ptr<Format>&) { return false; }
	virtual bool format(const Format&) { return false; }
	virtual bool side(const std::shared_ptr<Side>&) { return false; }
	virtual bool side(const Side&) { return false; }
};

// A rectangle of cells, first and last row and column included.
class Range {
public:
	Range() {}
	Range(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol)
		: firstRow(firstRow), firstCol(firstCol), lastRow(lastRow), lastCol(lastCol) {}
	Range(const Range& other)
		: firstRow(other.firstRow), firstCol(other.firstCol), lastRow(other.lastRow), lastCol(other.lastCol) {}
	Range& operator=(const Range& other) {
		firstRow = other.firstRow;
		firstCol = other.firstCol;
		lastRow = other.lastRow;
		lastCol = other.lastCol;
		return *this;
	}
	virtual ~Range() {}

	virtual bool fill(const std::shared_ptr<Color>&) { return false; }
	virtual bool fill(const Color&) { return false; }
	virtual bool font(const std::shared_ptr<Font>&) { return false; }
	virtual bool format(const std::shared_ptr<Format>&) { return false; }
	virtual bool format(const Format&) { return false; }
	virtual bool side(const std::shared_ptr<Side>&) { return false; }
	virtual bool side(const Side&) { return false; }
	virtual bool merge() { return false; }

	int32_t firstRow = 0;
	int32_t firstCol = 0;
	int32_t lastRow = 0;
	int32_t lastCol = 0;
};

class Row {
public:
	virtual ~Row() {}

	virtual Value data(unsigned col) {
		(void)col;
		return Value();
	}
	virtual std::shared_ptr<Range> range(unsigned firstCol, unsigned lastCol) {
		(void)firstCol;
		(void)lastCol;
		return std::shared_ptr<Range>();
	}
	virtual std::shared_ptr<Cell> setData(unsigned col, const Value& value) {
		(void)col;
		(void)value;
		return std::shared_ptr<Cell>();
	}
	virtual bool fill(const std::shared_ptr<Color>&) { return false; }
	virtual bool fill(const Color&) { return false; }
	virtual bool font(const std::shared_ptr<Font>&) { return false; }
	virtual bool format(const std::shared_ptr<Format>&) { return false; }
	virtual bool format(const Format&) { return false; }
	// Number of cells in the row; the cell in column col or empty.
	virtual unsigned cellCount() const = 0;
	virtual std::shared_ptr<Cell> cell(unsigned col) = 0;
	virtual unsigned height() { return 0; }
	virtual bool setHeight(unsigned height) {
		(void)height;
		return false;
	}
};

class Col {
public:
	virtual ~Col() {}

	virtual Value data(unsigned row) {
		(void)row;
		return Value();
	}
	virtual std::shared_ptr<Range> range(unsigned firstRow, unsigned lastRow) {
		(void)firstRow;
		(void)lastRow;
		return std::shared_ptr<Range>();
	}
	virtual std::shared_ptr<Cell> setData(unsigned row, const Value& value) {
		(void)row;
		(void)value;
		return std::shared_ptr<Cell>();
	}
	virtual bool fill(const std::shared_ptr<Color>&) { return false; }
	virtual bool fill(const Color&) { return false; }
	virtual bool font(const std::shared_ptr<Font>&) { return false; }
	virtual bool format(const std::shared_ptr<Format>&) { return false; }
	virtual bool format(const Format&) { return false; }
	// Number of cells in the column; the cell in row row or empty.
	virtual unsigned cellCount() const = 0;
	virtual std::shared_ptr<Cell> cell(unsigned row) = 0;
};

class Sheet {
public:
	virtual ~Sheet() {}

	virtual std::string name() { return std::string(); }
	// Sizes of the used area and access to it; the index base is the reader's.
	virtual unsigned rowCount() = 0;
	virtual unsigned colCount() = 0;
	// The cell at (row, col), or empty for an absent cell.
	virtual std::shared_ptr<Cell> cell(unsigned row, unsigned col) = 0;
	virtual std::shared_ptr<Row> row(unsigned row) = 0;
	virtual std::shared_ptr<Col> col(unsigned col) = 0;
	virtual Value data(unsigned row, unsigned col) {
		(void)row;
		(void)col;
		return Value();
	}
	virtual std::shared_ptr<Cell> setData(unsigned row, unsigned col, const Value& value) {
		(void)row;
		(void)col;
		(void)value;
		return std::shared_ptr<Cell>();
	}
	virtual bool fill(const std::shared_ptr<Color>&) { return false; }
	virtual bool fill(const Color&) { return false; }
	virtual bool font(const std::shared_ptr<Font>&) { return false; }
	virtual bool format(const std::shared_ptr<Format>&) { return false; }
	virtual bool format(const Format&) { return false; }
	virtual bool defaultColwidth(uint16_t width) {
		(void)width;
		return false;
	}
	virtual bool defaultRowHeight(uint16_t height) {
		(void)height;
		return false;
	}
	virtual std::shared_ptr<Range> range(unsigned firstRow, unsigned firstCol, unsigned lastRow, unsigned lastCol) {
		(void)firstRow;
		(void)firstCol;
		(void)lastRow;
		(void)lastCol;
		return std::shared_ptr<Range>();
	}
};

class WorkBook {
public:
	virtual ~WorkBook() {}

	virtual std::shared_ptr<Sheet> addSheet(const std::string& name) {
		(void)name;
		return std::shared_ptr<Sheet>();
	}
	virtual std::shared_ptr<Sheet> getSheet(unsigned index) {
		(void)index;
		return std::shared_ptr<Sheet>();
	}
	virtual unsigned sheetCount() { return 0; }
};

}  // namespace Excel
}  // namespace Plinth
}  // namespace Public
