// Thread helpers.
#pragma once

#include <cstdint>

namespace Public {
namespace Plinth {

class Thread {
public:
	// Pauses the calling thread for at least ms milliseconds.
	static void sleep(uint32_t ms);
};

}  // namespace Plinth
}  // namespace Public
