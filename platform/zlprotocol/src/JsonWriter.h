// Field-list driven JSON writer of the protocol structures (the wire format of README.md):
// appends straight to one string, sized beforehand from the structure.
#pragma once

#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLFields.h"
#include "TextCoding.h"

// Grisu2 digits of nlohmann-json, so that floats keep the exact text they always had.
#include <nlohmann/detail/conversions/to_chars.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Zelmora {
namespace Protocol {
namespace detail {

// "type" is the structure's type name, so a field declared as "type" travels as "type_".
inline std::string_view jsonKey(const char* fieldName) {
	return std::strcmp(fieldName, "type") == 0 ? std::string_view("type_") : std::string_view(fieldName);
}

// ,"name": of a field, with the comma, in a block of fixed size so that writing it is one
// copy of known length.
struct MemberPrefix {
	static constexpr size_t kBlock = 32;
	std::string text;
	// One byte more, so that a copy without the comma can take kBlock bytes too.
	char block[kBlock + 1] = {};

	explicit MemberPrefix(std::string_view key) : text(",\"" + std::string(key) + "\":") {
		if (text.size() <= kBlock) std::memcpy(block, text.data(), text.size());
	}
	size_t size() const { return text.size(); }
};

// The prefixes of every field of T, in declaration order.
template <class T>
struct MemberPrefixes {
	static const std::vector<MemberPrefix>& get() {
		static const std::vector<MemberPrefix> prefixes = [] {
			std::vector<MemberPrefix> list;
			ZLFields<T>::forEach([&](const char* name, auto) { list.emplace_back(jsonKey(name)); });
			return list;
		}();
		return prefixes;
	}
};

// About what the text of a value takes; the writer grows the string where this falls short.
template <class T>
size_t encodedSizeHint(const T& value) {
	if constexpr (isStructure<T>) {
		const auto& prefixes = MemberPrefixes<T>::get();
		size_t size = 2;
		size_t i = 0;
		ZLFields<T>::forEach([&](const char*, auto member) { size += prefixes[i++].size() + encodedSizeHint(value.*member); });
		return size;
	} else if constexpr (IsVector<T>::value) {
		size_t size = 2;
		for (const auto& element : value) size += encodedSizeHint(element) + 1;
		return size;
	} else if constexpr (std::is_same<T, std::string>::value) {
		// Text that is not UTF-8 goes as base64, a third more.
		return base64EncodedSize(value.size()) + 14;
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		return base64EncodedSize(value.length()) + 2;
	} else {
		return 24;
	}
}

// Writes through a pointer into out, which it grows (rarely: it starts at the size hint) and
// trims to the bytes written when it goes.
class JsonOut {
public:
	JsonOut(std::string& out, size_t sizeHint) : out_(out) {
		size_t start = out_.size();
		out_.resize(start + std::max<size_t>(sizeHint, 64));
		cursor_ = &out_[start];
		end_ = &out_[0] + out_.size();
	}
	~JsonOut() { out_.resize(size_t(cursor_ - &out_[0])); }
	JsonOut(const JsonOut&) = delete;
	JsonOut& operator=(const JsonOut&) = delete;

	// Room for count bytes, to be filled by the caller.
	__attribute__((always_inline)) char* claim(size_t count) {
		if (size_t(end_ - cursor_) < count) grow(count);
		char* room = cursor_;
		cursor_ += count;
		return room;
	}
	__attribute__((always_inline)) void put(char c) { *claim(1) = c; }
	__attribute__((always_inline)) void put(const char* bytes, size_t count) { std::memcpy(claim(count), bytes, count); }
	void put(std::string_view text) { put(text.data(), text.size()); }
	// Gives back the bytes at the end of the last claim that were not used.
	void unclaim(size_t count) { cursor_ -= count; }

	// Without the comma when first.
	__attribute__((always_inline)) void put(const MemberPrefix& prefix, bool first) {
		size_t skip = first ? 1 : 0;
		if (prefix.size() <= MemberPrefix::kBlock) {
			char* room = claim(MemberPrefix::kBlock);
			std::memcpy(room, prefix.block + skip, MemberPrefix::kBlock);
			unclaim(MemberPrefix::kBlock - (prefix.size() - skip));
		} else {
			put(prefix.text.data() + skip, prefix.size() - skip);
		}
	}

private:
	__attribute__((noinline)) void grow(size_t count) {
		size_t used = size_t(cursor_ - &out_[0]);
		out_.resize(std::max(out_.size() * 2, used + count));
		cursor_ = &out_[0] + used;
		end_ = &out_[0] + out_.size();
	}

	std::string& out_;
	char* cursor_ = nullptr;
	char* end_ = nullptr;
};

template <class T>
void writeValue(const T& value, JsonOut& out);

// The members of structure (no braces); first is whether nothing was written before them.
template <class T>
void writeMembers(const T& structure, JsonOut& out, bool first) {
	const auto& prefixes = MemberPrefixes<T>::get();
	size_t i = 0;
	ZLFields<T>::forEach([&](const char*, auto member) {
		out.put(prefixes[i++], first);
		first = false;
		writeValue(structure.*member, out);
	});
}

template <class Integer>
void writeInteger(Integer value, JsonOut& out) {
	if (value >= 0 && value < 10) {
		out.put(char('0' + value));
		return;
	}
	char* room = out.claim(24);
	char* end = std::to_chars(room, room + 24, value).ptr;
	out.unclaim(size_t(room + 24 - end));
}

// JSON has no NaN or infinity; they travel as the strings "NaN", "Infinity", "-Infinity".
inline void writeFloat(double value, JsonOut& out) {
	if (std::isnan(value)) {
		out.put("\"NaN\"", 5);
	} else if (std::isinf(value)) {
		out.put(value > 0 ? std::string_view("\"Infinity\"") : std::string_view("\"-Infinity\""));
	} else {
		char* room = out.claim(64);
		char* end = nlohmann::detail::to_chars(room, room + 64, value);
		out.unclaim(size_t(room + 64 - end));
	}
}

inline void writeText(const std::string& text, JsonOut& out) {
	if (isValidUtf8(text.data(), text.size())) {
		// Short texts get room for the worst case (every byte \u00XX), long ones their exact size.
		if (text.size() <= 256) {
			char* room = out.claim(text.size() * 6 + 2);
			char* end = writeJsonString(text, room);
			out.unclaim(size_t(room + text.size() * 6 + 2 - end));
		} else {
			writeJsonString(text, out.claim(jsonStringSize(text)));
		}
	} else {
		out.put("{\"base64\":\"", 11);
		base64Write(text.data(), text.size(), out.claim(base64EncodedSize(text.size())));
		out.put("\"}", 2);
	}
}

template <class T>
void writeValue(const T& value, JsonOut& out) {
	if constexpr (isStructure<T>) {
		out.put('{');
		writeMembers(value, out, true);
		out.put('}');
	} else if constexpr (IsVector<T>::value) {
		out.put('[');
		for (size_t i = 0; i < value.size(); ++i) {
			if (i > 0) out.put(',');
			writeValue(value[i], out);
		}
		out.put(']');
	} else if constexpr (std::is_same<T, std::string>::value) {
		writeText(value, out);
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		out.put('"');
		base64Write(value.buffer(), value.length(), out.claim(base64EncodedSize(value.length())));
		out.put('"');
	} else if constexpr (std::is_same<T, bool>::value) {
		if (value) out.put("true", 4);
		else out.put("false", 5);
	} else if constexpr (std::is_enum<T>::value) {
		writeInteger(static_cast<std::underlying_type_t<T>>(value), out);
	} else if constexpr (std::is_integral<T>::value) {
		writeInteger(value, out);
	} else if constexpr (std::is_floating_point<T>::value) {
		writeFloat(static_cast<double>(value), out);
	} else {
		static_assert(sizeof(T) == 0, "field type without an encoding");
	}
}

// Appends the whole message to out: "type" first, then the fields.
template <class T>
void writePacket(const T& structure, std::string& out) {
	JsonOut writer(out, encodedSizeHint(structure) + sizeof(T::kTypeName) + 12);
	writer.put("{\"type\":\"", 9);
	writer.put(T::kTypeName, sizeof(T::kTypeName) - 1);
	writer.put('"');
	writeMembers(structure, writer, false);
	writer.put('}');
}

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
