// Loads a plug-in library and finds its C creator function: the one loader for
// integration plug-ins and server modules. Failures come back as ErrorInfo (codes
// below) with the path in the message, and are logged with the loader's reason.
#pragma once

#include <memory>
#include <string>

#include "Plinth/DynamicLib.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Extegra {

enum PluginLoadError {
	PluginError_BadName = -2101,     // the name could leave its folder
	PluginError_NotFound = -2102,    // no library file at the path
	PluginError_LoadFailed = -2103,  // the system loader refused the file
	PluginError_NoExport = -2104,    // the library lacks the creator function
};

class PluginLoader {
public:
	// The system's library file suffix (".so").
	static const char* librarySuffix();
	// True for a name that can be one file or folder name: not empty, no path
	// separator, not "." or "..", no "..", no control character, at most 255 bytes.
	static bool isSafeName(const std::string& name);

	// Loads pathWithoutSuffix + librarySuffix() and looks up creatorName. On success
	// library holds the loaded library (kept loaded until the process ends, since
	// objects the plug-in made may outlive every holder) and creator its address.
	static Public::Plinth::ErrorInfo load(const std::string& pathWithoutSuffix, const std::string& creatorName,
										  std::shared_ptr<Public::Plinth::DynamicLib>& library, void*& creator);
};

}  // namespace Extegra
}  // namespace Zelmora
