// JSON text of protocol structures, for code that handles structures by type name
// (message queue, simulator). The text is the wire format of ZLPacket::serializeAsString.
#pragma once

#include "Protocol/ZLPacket.h"

#include <memory>
#include <string>

namespace Zelmora {
namespace Protocol {

// The encoding of source into json; false (json untouched) when source is null or of an unknown type.
bool packetToJson(const ZLPacket* source, std::string& json);

// A new default structure of the named type ("ZLProtoMuralonHost"), owned with the concrete
// type's deleter; empty when the name is unknown. Callable from any thread.
std::shared_ptr<ZLPacket> createPacketByTypeName(const std::string& typeName);

}  // namespace Protocol
}  // namespace Zelmora
