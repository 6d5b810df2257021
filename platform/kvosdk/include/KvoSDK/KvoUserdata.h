// Tag of an asynchronous SDK call: the SDK hands the same pointer back to the
// completion callback. Its id is the millisecond clock at construction or rebuild.
#pragma once

#include <cstdint>

#include "Base/SystemTime.h"

namespace Zelmora {
namespace Kvo {

class KvoUserdata {
public:
	KvoUserdata() : commonId_(Public::Plinth::Time::getCurrentMilliSecond()) {}
	KvoUserdata(const KvoUserdata& other) : commonId_(other.commonId_) {}
	KvoUserdata& operator=(const KvoUserdata& other) {
		commonId_ = other.commonId_;
		return *this;
	}
	virtual ~KvoUserdata() {}

	uint64_t commonId() { return commonId_; }
	void rebuildCommonId() { commonId_ = Public::Plinth::Time::getCurrentMilliSecond(); }

private:
	uint64_t commonId_;
};

}  // namespace Kvo
}  // namespace Zelmora
