/*
 * Reads the workbook into a map from key to texts by column, and looks texts up in it. The mutex
 * guards the map alone; the index is atomic, so it is read and set without the lock. A workbook
 * that cannot be read adds nothing, and translate then returns the keys themselves.
 */
#include "Language.h"

#include "Base/Guard.h"
#include "Plinth/ExcelReader.h"
#include "Plinth/File.h"
#include "Plinth/StringEx.h"
#include "Plinth/Value.h"

using namespace Public::Plinth;

namespace {

const char* const TableFile = "tray.language";
const char* const IndexFile = "tray.langcfg";

}  // namespace

Language::Language() : currentIndex_(0) { loadIndex(); }

void Language::loadIndex() {
	loadTable();
	currentIndex_ = 0;
	std::string text = File::load(IndexFile).toStdString();
	if (!text.empty()) currentIndex_ = Value(text).toInt();
}

void Language::loadTable() {
	std::shared_ptr<Excel::WorkBook> workbook = Excel::readMemory(File::load(TableFile));
	if (!workbook) return;
	std::shared_ptr<Excel::Sheet> sheet = workbook->getSheet(0);
	if (!sheet) return;
	unsigned colCount = sheet->colCount();
	unsigned rowCount = sheet->rowCount();
	if (rowCount < 2) return;

	// Locked only after reading and parsing, so translate waits just for the fill.
	Guard guard(&mutex_);
	for (unsigned row = 0; row < rowCount; ++row) {
		// The second row is the translators' heading, whatever it holds.
		if (row == 1) continue;
		// A row without cells has nothing to store (and its key would be the empty one).
		if (!sheet->row(row)) continue;
		std::string key;
		for (unsigned col = 0; col < colCount; ++col) {
			std::shared_ptr<Excel::Cell> cell = sheet->cell(row, col);
			if (!cell) continue;
			std::string text = cell->data().toString("");
			if (col == 0) {
				key = text;
				// A repeated key drops the texts of its earlier row, so the last row wins as a
				// whole.
				table_[key].clear();
			}
			// A row without a first cell leaves key empty; find, unlike operator[], creates no
			// entry for it.
			auto entry = table_.find(key);
			if (entry != table_.end()) entry->second[static_cast<int>(col)] = text;
		}
	}
}

void Language::saveIndex(int index) {
	currentIndex_ = index;
	File::save(IndexFile, SharedBuffer(Value(index).toString()));
}

std::wstring Language::translate(const std::string& key, int index) {
	Guard guard(&mutex_);
	auto entry = table_.find(key);
	if (entry == table_.end()) return StringEx::string2wstring(key);
	auto text = entry->second.find(index == -1 ? currentIndex_.load() : index);
	if (text == entry->second.end()) return StringEx::string2wstring(key);
	return StringEx::string2wstring(text->second);
}
