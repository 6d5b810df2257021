/*
 * Runs the test's own executable again as a child and reads back, as JSON, the DISPLAY that child
 * was given. One test launches it straight from this process, which has a display; the other goes
 * through an intermediate launcher whose DISPLAY is empty. Both wait for exit before opening the
 * report, since it is complete only then.
 */
#include "Muralon/VirtualScreenProcess.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Muralon/RoleEntry.h"
#include "RolesTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"

using namespace Zelmora::Muralon;
using RolesTest::Json;

namespace {

// Keeps what follows the last colon and drops the screen part: ":0.0" gives "0" and so
// /tmp/.X11-unix/X0. Without a colon, npos + 1 wraps to 0 and the whole text is used.
bool displaySocketExists(const std::string& display) {
	std::string number = display.substr(display.rfind(':') + 1);
	number = number.substr(0, number.find('.'));
	struct stat info;
	return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

class SessionLaunchTest : public ::testing::Test {
protected:
	// Parsing without exceptions turns a missing or broken report into a discarded value, which
	// fails is_object().
	Json reported(const std::string& path) { return Json::parse(ZlTest::readTextFile(path), nullptr, false); }

	RolesTest::RoleFolders folders;
	std::string self = executablePath();
};

TEST_F(SessionLaunchTest, AChildGetsTheDisplayOfTheCallersOwnSession) {
	const char* display = std::getenv("DISPLAY");
	ASSERT_TRUE(display != nullptr && displaySocketExists(display));
	std::string output = folders.root() + "/environment.json";
	std::shared_ptr<Public::Plinth::Process> process;
	uint32_t processId = 0;
	ASSERT_TRUE(createProcessInSession(self, {"--report-environment", output}, false, process, processId));
	ASSERT_TRUE(process != nullptr);
	EXPECT_EQ(processId, static_cast<uint32_t>(process->pid()));
	int exitCode = -1;
	ASSERT_TRUE(process->waitExit(10000, &exitCode));
	EXPECT_EQ(exitCode, 0);
	EXPECT_EQ(reported(output)["DISPLAY"], display);
}

TEST_F(SessionLaunchTest, WithoutADisplayOfItsOwnTheCallerFindsTheSessionOfAnotherProcess) {
	std::string output = folders.root() + "/environment.json";
	ZlTest::ChildProcess launcher;
	ASSERT_TRUE(launcher.start(self, {"--launch-in-session", output}, std::string(), {{"DISPLAY", ""}}));
	int exitCode = -1;
	ASSERT_TRUE(launcher.waitExit(15000, exitCode));
	ASSERT_EQ(exitCode, 0);
	Json environment = reported(output);
	ASSERT_TRUE(environment.is_object());
	std::string display = environment["DISPLAY"];
	EXPECT_FALSE(display.empty());
	EXPECT_TRUE(displaySocketExists(display)) << display;
}

}  // namespace
