#include "Muralon/RoleEntry.h"

#include <cstdio>

#include "Base/Log.h"
#include "os/Elevation.h"

namespace Zelmora {
namespace Muralon {

void runAsAdmin(const std::string& exePath, const std::vector<std::string>& arguments) {
	std::printf("appname:%s", exePath.c_str());
	std::fflush(stdout);
	// pkexec serves only a parent that is alive, and it execs the program: this process
	// waits out the elevated program's whole run.
	Os::ElevatedRun run = Os::runElevated(exePath, arguments);
	Public::Plinth::LOG_Level level =
		run.outcome == Os::ElevatedRun::Ran ? Public::Plinth::LOG_Level_INFO : Public::Plinth::LOG_Level_ERROR;
	Public::Plinth::logPrint(level, __FILE__, "runAsAdmin", __LINE__, "%s", run.describe(exePath));
}

}  // namespace Muralon
}  // namespace Zelmora
