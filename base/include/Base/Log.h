// Packing of log arguments for printer(): element 0 is the format itself, then one
// Value per argument, left to right.
#pragma once

#include <vector>

#include "Plinth/Printer.h"
#include "Plinth/Value.h"

namespace Public {
namespace Plinth {

inline void packLogValues(std::vector<Value>&) {}

template <typename T, typename... Rest>
void packLogValues(std::vector<Value>& values, const T& argument, const Rest&... rest) {
	Value value;
	value = argument;
	values.push_back(value);
	packLogValues(values, rest...);
}

template <typename... Args>
std::vector<Value> makeLogValues(const char* format, const Args&... arguments) {
	std::vector<Value> values;
	packLogValues(values, format, arguments...);
	return values;
}

// One log line: printer(level, file, function, line, format, {format, arguments...}).
template <typename... Args>
void logPrint(LOG_Level level, const char* file, const char* function, int line, const char* format,
			  const Args&... arguments) {
	printer(level, file, function, line, format, makeLogValues(format, arguments...));
}

}  // namespace Plinth
}  // namespace Public
