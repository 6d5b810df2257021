// Keeps the module host running: a timer ticks at once and then every second, and
// starts Nucleon from this executable's folder whenever the one it started is gone.
// Ticks run on the timer's thread; releasing the watchdog waits for a tick in progress.
#pragma once

#include <memory>

#include "Plinth/Process.h"
#include "Plinth/Timer.h"

namespace Zelmora {
namespace Sentrel {

class AgentServiceWathdog {
public:
	AgentServiceWathdog();
	// Ends the ticks first, then lets go of the process (which keeps running).
	~AgentServiceWathdog();
	AgentServiceWathdog(const AgentServiceWathdog&) = delete;
	AgentServiceWathdog& operator=(const AgentServiceWathdog&) = delete;

	void onPoolTimerProc(unsigned long param);

private:
	std::shared_ptr<Public::Plinth::Process> process_;
	std::shared_ptr<Public::Plinth::Timer> timer_;
};

}  // namespace Sentrel
}  // namespace Zelmora
