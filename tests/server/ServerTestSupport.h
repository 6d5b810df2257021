// Installation folders for the server programs' tests: copies of the programs in a
// folder of their own (they look beside themselves), an OEM record there, and the
// data, runtime and registry folders beside it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "ZlTestSupport/TempDir.h"

namespace ServerTest {

// Ended, also while the adopting init has not reaped it yet.
inline bool processEnded(int pid) {
	std::string stat = ZlTest::readTextFile("/proc/" + std::to_string(pid) + "/stat");
	size_t close = stat.rfind(')');
	return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// The numbers that follow each occurrence of marker in text, in order.
inline std::vector<int> numbersAfter(const std::string& text, const std::string& marker) {
	std::vector<int> numbers;
	for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
		numbers.push_back(std::atoi(text.c_str() + at + marker.size()));
	return numbers;
}

inline size_t countOf(const std::string& text, const std::string& part) {
	size_t count = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
	return count;
}

class Installation {
public:
	explicit Installation(int serverPort) {
		std::filesystem::create_directories(app());
		std::filesystem::create_directories(data());
		::chmod(root_.path().c_str(), 0755);
		ZlTest::writeTextFile(app() + "/oem.ini", "productName = Zelmora\nserverPort = " + std::to_string(serverPort) + "\n");
	}

	bool install(const std::string& source, const std::string& fileName) {
		std::error_code error;
		std::filesystem::copy_file(source, app() + "/" + fileName, std::filesystem::copy_options::overwrite_existing, error);
		return !error;
	}

	std::string app() const { return root_.file("app"); }
	std::string data() const { return root_.file("data"); }
	std::string runtime() const { return root_.file("run"); }
	std::string state() const { return root_.file("state"); }
	std::string record() const { return root_.file("record.log"); }
	std::string recordText() const { return ZlTest::readTextFile(record()); }
	// The data folder the module host builds from the OEM record.
	std::string serverData() const { return data() + "/Zelmora/Server/"; }

	// What the programs read from the environment; the OEM record comes from beside them.
	std::vector<std::pair<std::string, std::string>> environment() const {
		return {{"ZL_RUNTIME_DIR", runtime()},
				{"PROGRAMDATA", data()},
				{"ZL_MODULE_RECORD", record()},
				{"ZL_STANDIN_RECORD", record()},
				{"ZL_STATE_DIR", state()}};
	}

private:
	ZlTest::TempDir root_{"zlserver"};
};

}  // namespace ServerTest
