// The codec of every structure, found by type name.
#pragma once

#include "JsonReader.h"
#include "Protocol/ZLPacket.h"

#include <memory>
#include <string_view>

namespace Zelmora {
namespace Protocol {
namespace detail {

class PacketCodec {
public:
	virtual ~PacketCodec() {}
	virtual std::shared_ptr<ZLPacket> create() const = 0;
	// Appends the whole object: "type" first, then the fields.
	virtual void encode(const ZLPacket& source, std::string& out) const = 0;
	// Replaces target's declared fields (its entries stay) only when all of in decodes.
	virtual bool decode(JsonElement in, ZLPacket& target, DecodeBudget& budget) const = 0;
};

// Null for an unknown name. The table is built once and then only read.
const PacketCodec* findPacketCodec(std::string_view typeName);

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
