// Routines that several roles share: the client library's basic objects and the client
// settings file ("config.ini" in the client's output folder, key "/setting/language").
// Call on the main thread before any client-library service is used.
#pragma once

#include <memory>

#include <QSettings>

namespace Zelmora {
namespace Muralon {

// The settings key of the user-interface language index (unsigned).
extern const char* const languageSettingKey;

// Registers the six basic objects of the client library under their keys (an object
// the registry refuses is destroyed at once), then initialises them.
void initClientBasics();

// A new settings object over the client settings file, in INI format, on every call.
std::shared_ptr<QSettings> clientSettings();

}  // namespace Muralon
}  // namespace Zelmora
