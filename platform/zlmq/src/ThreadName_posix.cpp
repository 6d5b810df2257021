#include "ThreadName.h"

#include <pthread.h>

namespace Zelmora {
namespace MQ {

void nameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace MQ
}  // namespace Zelmora
