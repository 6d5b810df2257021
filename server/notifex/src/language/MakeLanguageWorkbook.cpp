// Build tool: turns a tab-separated text (UTF-8, one row a line, cells split by tabs)
// into a one-sheet .xlsx workbook.
//   MakeLanguageWorkbook SOURCE.tsv OUTPUT.xlsx
#include "WorkbookWriter.h"

#include <fstream>
#include <iostream>
#include <sstream>

using Zelmora::Notifex::WorkbookWriter;

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
	std::vector<std::string> cells;
	size_t begin = 0;
	for (;;) {
		size_t tab = line.find('\t', begin);
		cells.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
		if (tab == std::string::npos) break;
		begin = tab + 1;
	}
	return cells;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc != 3) {
		std::cerr << "usage: " << argv[0] << " SOURCE.tsv OUTPUT.xlsx\n";
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	if (!in) {
		std::cerr << argv[1] << ": cannot be read\n";
		return 1;
	}
	std::vector<std::vector<std::string>> rows;
	std::string line;
	while (std::getline(in, line)) {
		if (!line.empty() && line.back() == '\r') line.pop_back();
		rows.push_back(splitTabs(line));
	}
	std::string error;
	if (!WorkbookWriter::writeArchive(argv[2], WorkbookWriter::workbookParts("Tray", rows), error)) {
		std::cerr << error << "\n";
		return 1;
	}
	return 0;
}
