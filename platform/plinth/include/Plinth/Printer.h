// The core library's log sink.
#pragma once

#include <vector>

#include "Plinth/Value.h"

namespace Public {
namespace Plinth {

enum LOG_Level {
	LOG_Level_NONE = 0,
	LOG_Level_FATAL = 1,
	LOG_Level_ERROR = 2,
	LOG_Level_WARN = 3,
	LOG_Level_INFO = 4,
	LOG_Level_DEBUG = 5,
	LOG_Level_TRACE = 6,
};

// Writes one log line with time, level, source, function and line. values[0] is the
// format again; "%s", "%d" and the other conversions take values[1], values[2], ...
// Callable from any thread; never blocks the caller for long.
void printer(LOG_Level level, const char* file, const char* function, int line, const char* format,
			 const std::vector<Value>& values);

}  // namespace Plinth
}  // namespace Public
