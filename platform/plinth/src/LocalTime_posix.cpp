/*
 * Converts a time to local calendar fields with localtime_r, which fills this call's own struct
 * instead of storage shared between threads.
 */
#include "LocalTime_p.h"

namespace Public {
namespace Plinth {

std::tm localCalendar(std::time_t when) {
	std::tm calendar{};
	::localtime_r(&when, &calendar);
	return calendar;
}

}  // namespace Plinth
}  // namespace Public
