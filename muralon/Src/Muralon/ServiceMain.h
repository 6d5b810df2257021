// The client service role: serviceMain reports the service running and starts the
// watchdog; the control handler kills the host on stop and shutdown and reports the
// state. serviceMain runs on the dispatcher's service thread, the handler on the
// dispatcher's control thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zelmora {
namespace Muralon {

// Handed to the service dispatcher; the arguments are not used.
void serviceMain(const std::vector<std::string>& arguments);
void serviceCtrlHandler(uint32_t control);
// Creates and starts the process's watchdog: 0, or -1 when it did not start.
int startWatchDog();

}  // namespace Muralon
}  // namespace Zelmora
