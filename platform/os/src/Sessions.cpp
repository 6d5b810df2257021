/*
 * Builds a graphical session's environment as NAME=value strings; the user variant adds the
 * account's home and names to the session's own entries.
 */
#include "os/Sessions.h"

namespace Zelmora {
namespace Os {

std::vector<std::string> GraphicalSession::environment() const {
	std::vector<std::string> entries = {"DISPLAY=" + display, "XDG_SESSION_ID=" + id, "XDG_SESSION_TYPE=x11",
										"XDG_SEAT=seat0"};
	// An empty path gets no entry, rather than a variable with an empty value.
	if (!xauthority.empty()) entries.push_back("XAUTHORITY=" + xauthority);
	if (!runtimeDir.empty()) entries.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
	return entries;
}

std::vector<std::string> GraphicalSession::userEnvironment() const {
	std::vector<std::string> entries = environment();
	entries.push_back("HOME=" + home);
	entries.push_back("USER=" + user);
	entries.push_back("LOGNAME=" + user);
	return entries;
}

}  // namespace Os
}  // namespace Zelmora
