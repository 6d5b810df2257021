// Base of every protocol structure. The structures are plain value types; the
// protocol library turns them into bytes and back through the static operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Plinth/SharedBuffer.h"

namespace Zelmora {
namespace Protocol {

struct ZLPacketEntry {
	int32_t key = 0;
	int64_t number = 0;
	std::string text;
	int64_t extra = 0;
};

class ZLPacket {
public:
	std::vector<ZLPacketEntry> entries;

	// The structure's type name without namespace; the same address on every call.
	virtual const char* typeName() const = 0;

	// Fill target (a default structure of the expected type) from bytes; false, and
	// target unchanged, when the bytes are not a valid encoding of that type.
	static bool parseFromBytes(const Public::Plinth::SharedBuffer& bytes, ZLPacket* target, bool flag);
	static bool parseFromString(const std::string& bytes, ZLPacket* target, bool flag);
	// The bytes of source, accepted by both parse operations.
	static std::string serializeAsString(const ZLPacket* source);

protected:
	ZLPacket() {}
	ZLPacket(const ZLPacket&) = default;
	ZLPacket& operator=(const ZLPacket&) = default;
	ZLPacket(ZLPacket&&) = default;
	ZLPacket& operator=(ZLPacket&&) = default;
	// Structures are never destroyed through the base.
	~ZLPacket() = default;
};

}  // namespace Protocol
}  // namespace Zelmora
