// Calendar time of the local zone, thread-safe.
#pragma once

#include <ctime>

namespace Public {
namespace Plinth {

std::tm localCalendar(std::time_t when);

}  // namespace Plinth
}  // namespace Public
