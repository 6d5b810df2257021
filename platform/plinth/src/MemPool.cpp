/*
 * Hands out malloc blocks and records the address and size of each, so that the bytes in use can
 * be counted and a foreign pointer refused. Both pool classes forward to an Internal: the static
 * pool sets a byte limit on it, the dynamic pool leaves it unlimited. The map and the used count
 * change together under the mutex.
 */
#include "Base/MemPool.h"

#include <cstdlib>
#include <unordered_map>

#include "Base/Guard.h"
#include "Plinth/Mutex.h"

namespace Public {
namespace Plinth {

// Blocks by address with their sizes.
struct StaticMemPool::Internal {
	Mutex mutex;
	bool limited = false;
	unsigned limit = 0;
	unsigned long long used = 0;
	std::unordered_map<void*, unsigned> blocks;

	// Blocks not released by now are freed here, so their pointers end with Internal.
	~Internal() {
		for (auto& block : blocks) std::free(block.first);
	}

	void* allocate(unsigned size, unsigned& realSize) {
		realSize = 0;
		if (size == 0) return nullptr;
		Guard guard(&mutex);
		// The sum is 64 bits wide and cannot wrap: with limit 100 and 60 used, 40 more passes and
		// 41 is refused.
		if (limited && used + size > limit) return nullptr;
		void* block = std::malloc(size);
		if (block == nullptr) return nullptr;
		blocks[block] = size;
		used += size;
		realSize = size;
		return block;
	}

	bool release(void* block) {
		Guard guard(&mutex);
		auto found = blocks.find(block);
		if (found == blocks.end()) return false;
		used -= found->second;
		blocks.erase(found);
		std::free(block);
		return true;
	}

	unsigned usedBytes() {
		Guard guard(&mutex);
		// Stops at the largest unsigned value instead of wrapping to a small one.
		return used > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(used);
	}
};

StaticMemPool::StaticMemPool(unsigned maxBytes) : internal_(std::make_shared<Internal>()) {
	internal_->limited = true;
	internal_->limit = maxBytes;
}
StaticMemPool::~StaticMemPool() {}
void* StaticMemPool::Malloc(unsigned size, unsigned& realSize) { return internal_->allocate(size, realSize); }
bool StaticMemPool::Free(void* block) { return internal_->release(block); }
unsigned StaticMemPool::maxBufferSize() { return internal_->limit; }
unsigned StaticMemPool::usedBufferSize() { return internal_->usedBytes(); }

DynamicMemPool::DynamicMemPool() : internal_(std::make_shared<StaticMemPool::Internal>()) {}
DynamicMemPool::~DynamicMemPool() {}
void* DynamicMemPool::Malloc(unsigned size, unsigned& realSize) { return internal_->allocate(size, realSize); }
bool DynamicMemPool::Free(void* block) { return internal_->release(block); }
unsigned DynamicMemPool::usedBufferSize() { return internal_->usedBytes(); }

}  // namespace Plinth
}  // namespace Public
