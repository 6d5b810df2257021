/*
 * Checks on each timer tick whether the Nucleon process it started still runs, and starts one when
 * it does not. process_ carries the state from tick to tick: while it is empty, the next tick
 * tries to create the process.
 */
#include "AgentServiceWathdog.h"

#include <string>

#include "Base/Function.h"
#include "Base/Log.h"
#include "Plinth/File.h"
#include "os/ExecutableNames.h"

namespace Zelmora {
namespace Sentrel {

using namespace Public::Plinth;

namespace {

const char logSource[] = "Src\\main";
const char tickFunction[] = "AgentServiceWathdog::onPoolTimerProc";

}  // namespace

AgentServiceWathdog::AgentServiceWathdog() {
	timer_ = std::make_shared<Timer>("AgentServiceObject");
	timer_->start(Timer::Proc(&AgentServiceWathdog::onPoolTimerProc, this), 0, 1000, 0);
}

AgentServiceWathdog::~AgentServiceWathdog() {
	// A tick uses process_ on the timer's thread, so the timer has to go first.
	timer_.reset();
	process_.reset();
}

void AgentServiceWathdog::onPoolTimerProc(unsigned long param) {
	(void)param;
	if (process_ && !process_->isRunning()) {
		logPrint(LOG_Level_TRACE, logSource, tickFunction, 86, "Nucleon process not exists");
		process_.reset();
	}
	// Not an else branch: the tick that finds the process gone also starts its successor.
	if (!process_) {
		logPrint(LOG_Level_TRACE, logSource, tickFunction, 92, "createProcess agent");
		std::string program = File::getExcutableFileFullPath() + "/" + Zelmora::Os::executableFileName("Nucleon");
		process_ = Process::createProcess(program, std::string(), true, false, nullptr);
	}
}

}  // namespace Sentrel
}  // namespace Zelmora
