/*
 * Sleeps for a number of milliseconds, handing the unslept remainder back to nanosleep so that a
 * signal does not shorten the wait.
 */
#include "Plinth/Thread.h"

#include <cerrno>
#include <ctime>

namespace Public {
namespace Plinth {

void Thread::sleep(uint32_t ms) {
	struct timespec left;
	left.tv_sec = static_cast<time_t>(ms / 1000);
	left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
	while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}

}  // namespace Plinth
}  // namespace Public
