// The session and job facilities behind VirtualScreenProcess.cpp, one implementation
// per operating system (VirtualScreenProcess_posix.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plinth/Process.h"

namespace Zelmora {
namespace Muralon {
namespace detail {

// True when this process's own session has a display that is up; the child inherits it.
bool ownSession();
// The display entries ("NAME=value") of the first other process whose display is up.
bool activeUserSession(std::vector<std::string>& environment);
// Starts the child with the environment entries added; with inJob from the process's one
// launcher thread, so that it dies with this process.
std::shared_ptr<Public::Plinth::Process> launch(const std::string& executable, const std::vector<std::string>& arguments,
												const std::vector<std::string>& environment, bool inJob);

}  // namespace detail
}  // namespace Muralon
}  // namespace Zelmora
