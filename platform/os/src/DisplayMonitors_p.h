// The window system's monitor list behind DisplayMonitors.cpp.
#pragma once

#include <vector>

#include "os/DisplayMonitors.h"

namespace Zelmora {
namespace Os {
namespace detail {

// The monitors of the current display, primary first, and its outputs; empty without
// a display.
DisplayLayout systemLayout();

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
