// The display process's reading of its screen segment: a segment of exactly the input's
// bytes (length word, reserved word, record). The payload is taken only when its length
// fits the segment, and a create record that decodes re-encodes to text that decodes
// to the same text.
#include "FuzzCheck.h"
#include "Muralon/ClientMappings.h"
#include "Protocol/ZLPacket.h"
#include "os/NamedMapping.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace Zelmora;
using Zelmora::Protocol::ZLPacket;
using Zelmora::Protocol::ZLProtoMuralonCreateInfo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size == 0 || size > 0x7fffffff) return 0;
	static const std::string screenId = "fuzz-" + std::to_string(getpid());
	QSharedMemory segment;
	FUZZ_CHECK(!Os::createNamedMapping(segment, Muralon::screenSegmentName(screenId), static_cast<int>(size),
									   Os::MappingAccess::Creator)
					.error());
	std::memcpy(segment.data(), data, size);

	std::string payload;
	bool readable = Muralon::readScreenSegmentPayload(segment, payload);
	segment.detach();
	uint32_t length = 0;
	if (size >= Muralon::screenSegmentHeaderSize)
		length = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
				 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
	FUZZ_CHECK(readable == (size >= Muralon::screenSegmentHeaderSize &&
							length <= size - Muralon::screenSegmentHeaderSize));
	if (!readable) return 0;
	FUZZ_CHECK(payload.size() == length &&
			   std::memcmp(payload.data(), data + Muralon::screenSegmentHeaderSize, length) == 0);

	ZLProtoMuralonCreateInfo createInfo;
	if (!ZLPacket::parseFromString(payload, &createInfo, true)) return 0;
	std::string once = ZLPacket::serializeAsString(&createInfo);
	ZLProtoMuralonCreateInfo again;
	FUZZ_CHECK(ZLPacket::parseFromString(once, &again, true));
	FUZZ_CHECK(ZLPacket::serializeAsString(&again) == once);
	return 0;
}
