// The per-program data folder under the machine's program-data folder
// ($PROGRAMDATA, else /var/lib for root and $XDG_DATA_HOME or ~/.local/share for others).
#pragma once

#include <string>

namespace Zelmora {
namespace Extegra {

// programData + "/" + folder + "/" with every "\" of folder turned into "/", created
// (with parents) when missing. Empty when there is no program-data folder.
std::string buildDataDirectory(const std::string& folder);

// The program-data folder without a trailing separator; empty when none is known.
std::string programDataFolder();

}  // namespace Extegra
}  // namespace Zelmora
