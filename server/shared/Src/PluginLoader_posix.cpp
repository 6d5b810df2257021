#include "PluginLoader.h"

namespace Zelmora {
namespace Extegra {

const char* PluginLoader::librarySuffix() { return ".so"; }

}  // namespace Extegra
}  // namespace Zelmora
