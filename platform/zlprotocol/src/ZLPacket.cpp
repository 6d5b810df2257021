#include "Protocol/ZLPacket.h"

#include "JsonCodec.h"
#include "PacketRegistry.h"
#include "ZLProtocol/Json.h"

#include <exception>

namespace Zelmora {
namespace Protocol {

namespace {

// The flag is accepted as the callers pass it; decoding is the same either way.
bool parseText(const char* begin, const char* end, ZLPacket* target) {
	if (target == nullptr || begin == end) return false;
	const detail::PacketCodec* codec = detail::findPacketCodec(target->typeName());
	if (codec == nullptr) return false;
	try {
		detail::InJson json = detail::InJson::parse(begin, end, nullptr, false);
		if (json.is_discarded() || !json.is_object()) return false;
		auto type = json.find("type");
		if (type == json.end() || !type->is_string() || type->get_ref<const std::string&>() != target->typeName())
			return false;
		return codec->decode(json, *target);
	} catch (const std::exception&) {
		// Only allocation failures get here; the target is still untouched.
		return false;
	}
}

}  // namespace

bool ZLPacket::parseFromBytes(const Public::Plinth::SharedBuffer& bytes, ZLPacket* target, bool) {
	const char* begin = bytes.buffer();
	return parseText(begin, begin + bytes.length(), target);
}

bool ZLPacket::parseFromString(const std::string& bytes, ZLPacket* target, bool) {
	return parseText(bytes.data(), bytes.data() + bytes.size(), target);
}

std::string ZLPacket::serializeAsString(const ZLPacket* source) {
	std::string json;
	packetToJson(source, json);
	return json;
}

bool packetToJson(const ZLPacket* source, std::string& json) {
	if (source == nullptr) return false;
	const detail::PacketCodec* codec = detail::findPacketCodec(source->typeName());
	if (codec == nullptr) return false;
	try {
		detail::Json encoded;
		codec->encode(*source, encoded);
		// Strings that are not UTF-8 were already written as base64; strict never fires.
		json = encoded.dump(-1, ' ', false, detail::Json::error_handler_t::strict);
		return true;
	} catch (const std::exception&) {
		return false;
	}
}

std::shared_ptr<ZLPacket> createPacketByTypeName(const std::string& typeName) {
	const detail::PacketCodec* codec = detail::findPacketCodec(typeName);
	return codec == nullptr ? std::shared_ptr<ZLPacket>() : codec->create();
}

}  // namespace Protocol
}  // namespace Zelmora
