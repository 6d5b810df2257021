// Memory pools on the C heap. StaticMemPool hands out at most maxBytes in all;
// DynamicMemPool has no limit (maxBufferSize 0). Malloc gives null when refused
// (size 0, limit reached, heap exhausted) and realSize the block's size. Copies
// share one pool; blocks still out are freed with its last copy. Any thread.
#pragma once

#include <memory>

#include "Base/LockInterfaces.h"

namespace Public {
namespace Plinth {

class StaticMemPool : public IMempoolInterface {
public:
	explicit StaticMemPool(unsigned maxBytes);
	StaticMemPool(const StaticMemPool& other) : IMempoolInterface(other), internal_(other.internal_) {}
	StaticMemPool& operator=(const StaticMemPool& other) {
		internal_ = other.internal_;
		return *this;
	}
	~StaticMemPool() override;

	void* Malloc(unsigned size, unsigned& realSize) override;
	// False for a block this pool did not hand out (nothing is freed then).
	bool Free(void* block) override;
	unsigned maxBufferSize() override;
	unsigned usedBufferSize() override;

	struct Internal;

private:
	std::shared_ptr<Internal> internal_;
};

class DynamicMemPool : public IMempoolInterface {
public:
	DynamicMemPool();
	DynamicMemPool(const DynamicMemPool& other) : IMempoolInterface(other), internal_(other.internal_) {}
	DynamicMemPool& operator=(const DynamicMemPool& other) {
		internal_ = other.internal_;
		return *this;
	}
	~DynamicMemPool() override;

	void* Malloc(unsigned size, unsigned& realSize) override;
	bool Free(void* block) override;
	unsigned usedBufferSize() override;

private:
	std::shared_ptr<StaticMemPool::Internal> internal_;
};

}  // namespace Plinth
}  // namespace Public
