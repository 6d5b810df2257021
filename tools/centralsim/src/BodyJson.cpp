/*
 * Converts message bodies between JSON and protocol packets, using the "type" field to choose the
 * packet structure. One direction is strict and explains a refusal in an error text; the other
 * accepts any bytes and falls back to plainer forms. Neither keeps state between calls.
 */
#include "BodyJson.h"

#include "ZLProtocol/Json.h"

namespace CentralSim {

namespace {

// Packs three bytes into 24 bits and writes them as four 6-bit digits. A remainder is padded: "M"
// gives TQ== and "Ma" gives TWE=. The unsigned casts keep bytes from 0x80 up from sign-extending
// over their neighbours.
std::string base64(const std::string& bytes) {
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string text;
	size_t i = 0;
	// Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
	for (; i + 2 < bytes.size(); i += 3) {
		unsigned value = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
		text += alphabet[value >> 18];
		text += alphabet[(value >> 12) & 63];
		text += alphabet[(value >> 6) & 63];
		text += alphabet[value & 63];
	}
	if (i + 1 == bytes.size()) {
		unsigned value = (unsigned char)bytes[i] << 16;
		text += alphabet[value >> 18];
		text += alphabet[(value >> 12) & 63];
		text += "==";
	} else if (i + 2 == bytes.size()) {
		unsigned value = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
		text += alphabet[value >> 18];
		text += alphabet[(value >> 12) & 63];
		text += alphabet[(value >> 6) & 63];
		text += '=';
	}
	return text;
}

}  // namespace

// Returns null with error set on failure; on success error is left untouched.
std::shared_ptr<Zelmora::Protocol::ZLPacket> BodyJson::toPacket(const nlohmann::json& body, std::string& error) {
	if (!body.is_object()) {
		error = "a body must be a JSON object";
		return nullptr;
	}
	auto type = body.find("type");
	if (type == body.end() || !type->is_string()) {
		error = "a body needs its structure's name in \"type\"";
		return nullptr;
	}
	std::shared_ptr<Zelmora::Protocol::ZLPacket> packet = Zelmora::Protocol::createPacketByTypeName(type->get<std::string>());
	if (!packet) {
		error = "unknown structure " + type->get<std::string>();
		return nullptr;
	}
	if (!Zelmora::Protocol::ZLPacket::parseFromString(body.dump(), packet.get(), true)) {
		error = "the body does not fit " + type->get<std::string>();
		return nullptr;
	}
	return packet;
}

// Empty input becomes JSON null.
nlohmann::json BodyJson::fromBytes(const Public::Plinth::SharedBuffer& bytes) {
	if (bytes.empty()) return nullptr;
	std::string text = bytes.toStdString();
	// With exceptions off, bad input yields a discarded value, which is then wrapped as base64.
	nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
	if (parsed.is_discarded()) return nlohmann::json{{"base64", base64(text)}};
	if (parsed.is_object() && parsed.contains("type") && parsed["type"].is_string()) {
		std::shared_ptr<Zelmora::Protocol::ZLPacket> packet =
			Zelmora::Protocol::createPacketByTypeName(parsed["type"].get<std::string>());
		std::string canonical;
		// If any step fails, the JSON is returned as it was parsed.
		if (packet && Zelmora::Protocol::ZLPacket::parseFromString(text, packet.get(), true) &&
			Zelmora::Protocol::packetToJson(packet.get(), canonical))
			return nlohmann::json::parse(canonical, nullptr, false);
	}
	return parsed;
}

}  // namespace CentralSim
