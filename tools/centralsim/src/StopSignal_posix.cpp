/*
 * Blocks SIGINT and SIGTERM and collects them with sigwait; once blocked, a signal that arrives
 * before wait() is called stays pending and is not lost.
 */
#include "StopSignal.h"

#include <pthread.h>
#include <signal.h>

namespace CentralSim {

namespace {

sigset_t stopSignals() {
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGINT);
	sigaddset(&set, SIGTERM);
	return set;
}

}  // namespace

void StopSignal::block() {
	sigset_t set = stopSignals();
	pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StopSignal::wait() {
	sigset_t set = stopSignals();
	int received = 0;
	sigwait(&set, &received);
}

}  // namespace CentralSim
