/*
 * Runs a copy of the tray helper without rights on the registry and expects it to name the missing
 * pkexec, exit with 1 and leave the service state at 0.
 */
#include "NotifexEnvironment.h"
#include "ServiceHandler.h"
#include "ZlTestSupport/ChildProcess.h"
#include "os/Elevation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

TEST(Elevation, WithoutRightsAndWithoutPkexecTheProgramSaysSoAndEnds) {
	if (!Zelmora::Os::pkexecPath().empty()) GTEST_SKIP() << "pkexec is installed: the relaunch would ask for a password";
	NotifexEnvironment environment;
	// An account without rights on the registry: nobody, or the caller with the registry made read-only.
	bool asRoot = ::geteuid() == 0;
	std::string folder = environment.file("app");
	std::filesystem::create_directories(folder);
	std::filesystem::copy_file(NOTIFEX_TRAY_HELPER, folder + "/NfxElevate");
	// The helper may run as another account, which must be able to enter both folders and execute
	// the copy.
	for (const std::string& path : {environment.folder().path(), folder}) ::chmod(path.c_str(), 0755);
	// Root would ignore these mode bits, hence the switch to nobody in that case. The mode is put
	// back at the end.
	if (!asRoot) ::chmod(environment.file("state").c_str(), 0555);

	NotifexEnvironment::Variables env = environment.variables();
	env.emplace_back("QT_QPA_PLATFORM", "offscreen");
	if (asRoot) env.emplace_back("NOTIFEX_TEST_AS_NOBODY", "1");
	std::string output;
	EXPECT_EQ(ZlTest::runProgram(folder + "/NfxElevate", {"/runservice"}, 20000, &output, env), 1);
	EXPECT_NE(output.find("pkexec is not installed"), std::string::npos) << output;
	EXPECT_EQ(ServiceHandler::state(), 0);
	::chmod(environment.file("state").c_str(), 0755);
}
