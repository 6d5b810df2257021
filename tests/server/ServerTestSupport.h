// Installation folders for the server programs' tests: copies of the programs in a
// folder of their own (they look beside themselves), an OEM record there, and the
// data, runtime and registry folders beside it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <csignal>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZlTestSupport/TempDir.h"

namespace ServerTest {

// Ended, also while the adopting init has not reaped it yet.
inline bool processEnded(int pid) {
	std::string stat = ZlTest::readTextFile("/proc/" + std::to_string(pid) + "/stat");
	size_t close = stat.rfind(')');
	return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// Kills every process whose executable lies in folder (the copies a test started,
// also those started by them) and waits until they have ended. Returns how many there were.
inline int killProgramsIn(const std::string& folder) {
	std::vector<int> found;
	if (DIR* proc = ::opendir("/proc")) {
		while (struct dirent* entry = ::readdir(proc)) {
			int pid = std::atoi(entry->d_name);
			if (pid <= 0 || processEnded(pid)) continue;
			char target[4096];
			ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof(target) - 1);
			if (length <= 0) continue;
			std::string exe(target, static_cast<size_t>(length));
			if (exe.compare(0, folder.size() + 1, folder + "/") != 0) continue;
			::kill(pid, SIGKILL);
			found.push_back(pid);
		}
		::closedir(proc);
	}
	for (int pid : found)
		for (int i = 0; i < 2500 && !processEnded(pid); ++i) ::usleep(2000);
	return static_cast<int>(found.size());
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
