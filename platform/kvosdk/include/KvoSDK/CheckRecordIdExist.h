// Callback interface through which the SDK asks whether a record id is known.
#pragma once

#include <cstdint>
#include <string>

namespace Zelmora {
namespace Kvo {

class CheckRecordIdExist {
public:
	CheckRecordIdExist() {}
	CheckRecordIdExist(const CheckRecordIdExist&) {}
	CheckRecordIdExist& operator=(const CheckRecordIdExist&) { return *this; }
	virtual ~CheckRecordIdExist() {}

	virtual bool checkRecordIdExist(const std::string& recordId, uint64_t timeMs) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
