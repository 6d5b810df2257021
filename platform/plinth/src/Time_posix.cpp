/*
 * Reads the monotonic clock in whole milliseconds, which suits measuring intervals but not telling
 * the date.
 */
#include "Base/SystemTime.h"

#include <ctime>

namespace Public {
namespace Plinth {

uint64_t Time::getCurrentMilliSecond() {
	struct timespec now;
	::clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace Plinth
}  // namespace Public
