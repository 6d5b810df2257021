// The tray's display texts in up to four languages, keyed by their English text. The
// table comes once from the workbook "tray.language" and the chosen language from
// "tray.langcfg", both in the current directory. translate may be called from any thread.
#pragma once

#include "Plinth/Mutex.h"

#include <atomic>
#include <map>
#include <string>

class Language {
public:
	Language();
	Language(const Language&) = delete;
	Language& operator=(const Language&) = delete;

	// Loads the table, then reads the current index (0 when the file is missing or empty).
	void loadIndex();
	// Fills the table from the workbook's first sheet: column 0 is the key (and language
	// 0's text), column n language n's text; the second row is never read.
	void loadTable();
	// Sets the current index and writes it to "tray.langcfg" at once.
	void saveIndex(int index);
	// The key's text in language index (-1: the current one); the key itself when the
	// table has no such key or no text for that language.
	std::wstring translate(const std::string& key, int index = -1);

	int currentIndex() const { return currentIndex_.load(); }

private:
	Public::Plinth::Mutex mutex_;
	std::map<std::string, std::map<int, std::string>> table_;
	std::atomic<int> currentIndex_;
};
