// The program's data folder under the machine's program-data folder ($PROGRAMDATA,
// default /var/lib for root and $XDG_DATA_HOME, else ~/.local/share, for others),
// created when missing. Returned with a closing separator.
#pragma once

#include <string>

// folder may use '\' or '/' between its names.
std::string buildDataDirectory(const std::string& folder);
