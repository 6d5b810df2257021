// Calendar time records and the millisecond clock.
#pragma once

#include <cstdint>

namespace Public {
namespace Plinth {

struct SystemTime {
	int32_t year = 0;
	int32_t month = 0;
	int32_t wday = 0;
	int32_t day = 0;
	int32_t hour = 0;
	int32_t minute = 0;
	int32_t second = 0;
	int32_t milliseconds = 0;
	int32_t timeZone = 0;
	int32_t isdst = 0;
};

// The same ten-field calendar record, plus the clock.
class Time : public SystemTime {
public:
	// Monotonic milliseconds; only differences mean anything.
	static uint64_t getCurrentMilliSecond();
};

}  // namespace Plinth
}  // namespace Public
