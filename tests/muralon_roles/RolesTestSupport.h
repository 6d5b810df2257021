// What the role tests share. The test executable is its own child program, as Muralon
// is: started with "/ui" it plays a display process (reports what it was given and
// waits), with "/host" it runs the real host role, under the service layer it runs the
// service role, and a few "--" modes do one cross-process step each. Every child ends
// when the test process that owns it is gone.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZlTestSupport/TempDir.h"

namespace RolesTest {

using Json = nlohmann::json;

// Handles a child mode; false when argv names none (then the tests run).
bool runChildMode(int argc, char** argv, int& exitCode);

// The folders of one test: state (service registry), run (mappings and mutexes), client
// (settings, systems file) and reports (what the children tell), set in the environment
// for this process and its children. Children that reported themselves are killed when
// it goes.
class RoleFolders {
public:
	RoleFolders();
	~RoleFolders();
	RoleFolders(const RoleFolders&) = delete;
	RoleFolders& operator=(const RoleFolders&) = delete;

	const std::string& root() const { return dir_.path(); }
	std::string state() const { return dir_.file("state"); }
	std::string run() const { return dir_.file("run"); }
	std::string client() const { return dir_.file("client"); }
	std::string reports() const { return dir_.file("reports"); }
	std::string systemsFile() const { return client() + "/systems.json"; }

	// Writes the systems file: one system per (id, port) on 127.0.0.1.
	bool writeSystems(const std::vector<std::pair<std::string, int>>& systems) const;
	// The reports of display children ("/ui"), in no particular order.
	std::vector<Json> displayReports() const;
	// The first display report that satisfies match, polled until timeoutMs.
	Json waitForDisplay(const std::function<bool(const Json&)>& match, int timeoutMs) const;
	// Pids that children of a kind ("host", "service", "ui") reported.
	std::vector<int> reportedPids(const std::string& kind) const;
	// The running processes of this test (they carry its folder in their environment)
	// whose command line is exactly arguments after the program.
	std::vector<int> processesWithArguments(const std::string& programName, const std::vector<std::string>& arguments) const;
	// Ends every reported child, and every other process of this test.
	void killReported() const;

private:
	void removeAbandonedSegments() const;

	ZlTest::TempDir dir_;
};

// True while the process exists and is not a zombie.
bool processAlive(int pid);
// The command line of a process, one entry per argument; empty when it is gone.
std::vector<std::string> commandLineOf(int pid);
// Whether the process's environment holds the entry "NAME=value".
bool environmentHolds(int pid, const std::string& entry);

}  // namespace RolesTest
