// The protocol library: every structure, its encoding (ZLPacket's static operations,
// Json.h) and the matrix-layout conversion.
#pragma once

#include "Protocol/Protocol.h"
#include "ZLProtocol/Json.h"

namespace Zelmora {
namespace Protocol {

// The container state that shows a matrix layout: one view node per layout cell, in order,
// with the cell's rectangle and source (mapping in README.md). Pure; any thread.
ZLProtoClientViewInfo muralonMartrixToClientView(const ZLProtoMuralonMartrixLayout& layout);

}  // namespace Protocol
}  // namespace Zelmora
