// What the client shows for the result of a version switch by the updater (translated
// with QObject::tr, so a loaded translator may replace it). Callable from any thread.
#pragma once

#include <QString>

namespace Zelmora {
namespace Muralon {

// The user text of a switch result code; empty for a code without one.
QString installationMessage(int code);

}  // namespace Muralon
}  // namespace Zelmora
