// Names the calling thread for debuggers and process listings (at most 15 bytes kept).
#pragma once

namespace Zelmora {
namespace MQ {

void nameThisThread(const char* name);

}  // namespace MQ
}  // namespace Zelmora
