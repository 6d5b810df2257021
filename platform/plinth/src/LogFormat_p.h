// Formatting of log lines, shared by printer and the log writer.
#pragma once

#include <string>
#include <vector>

#include "Plinth/Value.h"

namespace Public {
namespace Plinth {

// printf-like: each conversion takes the next of values[firstValue], ...; a conversion
// without a value prints nothing, extra values are ignored, "%n" writes nothing.
std::string formatLogMessage(const std::string& format, const std::vector<Value>& values, size_t firstValue);

struct LogLine {
	std::string text;  // one line with its newline; control characters escaped
	int day = 0;       // local date as YYYYMMDD, for the saved file's name
};

LogLine formatLogLine(int level, const char* file, const char* function, int line, const std::string& message);

}  // namespace Plinth
}  // namespace Public
