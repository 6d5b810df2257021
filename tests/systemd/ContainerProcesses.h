// Reading the container's processes for the scenarios: command lines, environments,
// owners and X connections, through the container's own /proc and ss.
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ZlSystemd/SystemdContainer.h"

namespace ZlTest {

// Pids (inside) whose whole command line is exactly commandLine (words joined by blanks).
inline std::vector<int> pidsWithCommand(SystemdContainer& container, const std::string& commandLine) {
	std::vector<int> pids;
	std::istringstream lines(container.exec({"pgrep", "-x", "-f", commandLine}, 10000).output);
	int pid = 0;
	while (lines >> pid) pids.push_back(pid);
	return pids;
}

inline std::map<std::string, std::string> environmentOf(SystemdContainer& container, int pid) {
	std::map<std::string, std::string> variables;
	std::istringstream entries(container.readFile("/proc/" + std::to_string(pid) + "/environ"));
	std::string entry;
	while (std::getline(entries, entry, '\0')) {
		size_t equals = entry.find('=');
		if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
	}
	return variables;
}

// The real user id and the parent of a process; -1 when it is gone.
inline int statusField(SystemdContainer& container, int pid, const std::string& field) {
	std::istringstream lines(container.readFile("/proc/" + std::to_string(pid) + "/status"));
	std::string line;
	while (std::getline(lines, line)) {
		if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
		std::istringstream value(line.substr(field.size() + 1));
		int number = -1;
		value >> number;
		return number;
	}
	return -1;
}

// True when the process holds a connection to the X server of display :number.
inline bool connectedToDisplay(SystemdContainer& container, int pid, int number) {
	// ss lists both ends of each stream: the server's end names the display's socket, the
	// client's end is the peer of that and names its process.
	std::istringstream lines(container.exec({"ss", "-x", "-p", "-n"}, 10000).output);
	std::string socket = "@/tmp/.X11-unix/X" + std::to_string(number);
	std::set<std::string> clientInodes;
	std::vector<std::vector<std::string>> rows;
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream words(line);
		std::vector<std::string> row;
		std::string word;
		while (words >> word) row.push_back(word);
		// Netid State Recv-Q Send-Q Local Port Peer Port [Process]
		if (row.size() < 8) continue;
		if (row[4] == socket || row[4] == "/tmp/.X11-unix/X" + std::to_string(number)) clientInodes.insert(row[7]);
		rows.push_back(row);
	}
	std::string owner = "pid=" + std::to_string(pid) + ",";
	for (const std::vector<std::string>& row : rows) {
		if (row.size() < 9 || clientInodes.count(row[5]) == 0) continue;
		for (size_t i = 8; i < row.size(); ++i)
			if (row[i].find(owner) != std::string::npos) return true;
	}
	return false;
}

}  // namespace ZlTest
