// The structure decoder, for every registered structure: the input names its type in
// "type", as a message does. Whatever decodes must re-encode to text that decodes to
// the same text; a failed decode must leave the target as it was.
#include "FuzzCheck.h"
#include "ZLProtocol/Json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace Zelmora::Protocol;

namespace {

std::string typeNameOf(const std::string& bytes) {
	nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
	if (doc.is_object()) {
		auto type = doc.find("type");
		if (type != doc.end() && type->is_string()) return type->get<std::string>();
	}
	return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	std::string bytes(reinterpret_cast<const char*>(data), size);
	std::shared_ptr<ZLPacket> packet = createPacketByTypeName(typeNameOf(bytes));
	if (!packet) return 0;

	packet->entries.push_back(ZLPacketEntry{7, 8, "kept", 9});
	const std::string before = ZLPacket::serializeAsString(packet.get());
	if (!ZLPacket::parseFromString(bytes, packet.get(), true)) {
		FUZZ_CHECK(ZLPacket::serializeAsString(packet.get()) == before);
		FUZZ_CHECK(packet->entries.size() == 1 && packet->entries[0].text == "kept");
		return 0;
	}
	FUZZ_CHECK(packet->entries.size() == 1 && packet->entries[0].text == "kept");

	const std::string once = ZLPacket::serializeAsString(packet.get());
	std::shared_ptr<ZLPacket> again = createPacketByTypeName(packet->typeName());
	FUZZ_CHECK(again != nullptr);
	FUZZ_CHECK(ZLPacket::parseFromString(once, again.get(), true));
	FUZZ_CHECK(ZLPacket::serializeAsString(again.get()) == once);
	return 0;
}
