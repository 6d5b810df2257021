#include "Protocol/ZLPacket.h"

#include "PacketRegistry.h"
#include "ZLProtocol/Json.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

namespace Zelmora {
namespace Protocol {

namespace {

// Messages up to this size reuse the parser buffers of their thread. Larger ones (capture
// replies) share one parser of the process, which keeps the buffers of the largest message
// (about twice its size): fresh buffers of that size cost more in page faults than the parse.
constexpr size_t kThreadParserLimit = 256 * 1024;

struct SharedParser {
	std::mutex mutex;
	simdjson::dom::parser parser;
};

SharedParser& sharedParser() {
	// Never destroyed: a thread may still decode while the process exits.
	static SharedParser* shared = new SharedParser;
	return *shared;
}

bool parseDocument(simdjson::dom::parser& parser, const char* data, size_t size, detail::JsonElement& root,
				   simdjson::error_code& error) {
	if (parser.capacity() == 0 && parser.allocate(size, detail::kMaxDepth)) return false;
	error = parser.parse(data, size, true).get(root);
	return !error;
}

// An integer token of digits beyond the 64-bit range (below -2^63 or above 2^64 - 1).
bool beyond64Bits(const char* digits, const char* end, bool negative) {
	size_t count = size_t(end - digits);
	const char* limit = negative ? "9223372036854775808" : "18446744073709551615";
	size_t limitCount = std::strlen(limit);
	if (count != limitCount) return count > limitCount;
	return std::memcmp(digits, limit, count) > 0;
}

// The text has always been read with a leading byte-order mark skipped, ending at a NUL byte,
// and with integers beyond 64 bits taken as floats. The parser refuses all three, so a refused
// text is tried once more in that form: without the mark, cut at the NUL, integers beyond 64
// bits written with a fraction part. False when there is nothing to change.
bool lenientForm(const char* begin, const char* end, std::string& out) {
	bool changed = false;
	if (end - begin >= 3 && std::memcmp(begin, "\xef\xbb\xbf", 3) == 0) {
		begin += 3;
		changed = true;
	}
	if (const void* nul = std::memchr(begin, 0, size_t(end - begin))) {
		end = static_cast<const char*>(nul);
		changed = true;
	}
	out.reserve(size_t(end - begin) + 16);
	bool inString = false;
	for (const char* p = begin; p != end;) {
		char c = *p++;
		out.push_back(c);
		if (inString) {
			if (c == '\\' && p != end) out.push_back(*p++);
			else if (c == '"') inString = false;
		} else if (c == '"') {
			inString = true;
		} else if (c == '-' || (c >= '0' && c <= '9')) {
			const char* digits = c == '-' ? p : p - 1;
			while (p != end && *p >= '0' && *p <= '9') out.push_back(*p++);
			bool integer = p == end || (*p != '.' && *p != 'e' && *p != 'E');
			if (integer && p != digits && beyond64Bits(digits, p, c == '-')) {
				out.append(".0");
				changed = true;
			}
		}
	}
	return changed;
}

bool decodeDocument(detail::JsonElement root, size_t size, ZLPacket* target, const detail::PacketCodec* codec) {
	simdjson::dom::object object;
	if (root.get_object().get(object)) return false;
	// As with every member, a repeated "type" counts with its last value.
	std::string_view type;
	bool typed = false;
	for (simdjson::dom::key_value_pair member : object) {
		if (member.key == "type") typed = !member.value.get_string().get(type);
	}
	if (!typed || type != target->typeName()) return false;
	detail::DecodeBudget budget(size);
	return codec->decode(root, *target, budget);
}

bool parseWith(simdjson::dom::parser& parser, const char* begin, const char* end, ZLPacket* target,
			   const detail::PacketCodec* codec) {
	size_t size = size_t(end - begin);
	detail::JsonElement root;
	simdjson::error_code error = simdjson::SUCCESS;
	if (parseDocument(parser, begin, size, root, error)) return decodeDocument(root, size, target, codec);
	if (error == simdjson::DEPTH_ERROR || error == simdjson::MEMALLOC || error == simdjson::CAPACITY) return false;
	std::string lenient;
	if (!lenientForm(begin, end, lenient)) return false;
	if (!parseDocument(parser, lenient.data(), lenient.size(), root, error)) return false;
	return decodeDocument(root, size, target, codec);
}

// The flag is accepted as the callers pass it; decoding is the same either way.
bool parseText(const char* begin, const char* end, ZLPacket* target) {
	if (target == nullptr || begin == end) return false;
	const detail::PacketCodec* codec = detail::findPacketCodec(target->typeName());
	if (codec == nullptr) return false;
	try {
		if (size_t(end - begin) > kThreadParserLimit) {
			SharedParser& shared = sharedParser();
			std::unique_lock<std::mutex> lock(shared.mutex, std::try_to_lock);
			if (lock.owns_lock()) return parseWith(shared.parser, begin, end, target, codec);
			simdjson::dom::parser parser;
			return parseWith(parser, begin, end, target, codec);
		}
		thread_local simdjson::dom::parser parser;
		return parseWith(parser, begin, end, target, codec);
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
		std::string encoded;
		codec->encode(*source, encoded);
		json.swap(encoded);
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
