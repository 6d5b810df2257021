// Field-list driven JSON writer of the protocol structures (the wire format of README.md):
// appends straight to one string, sized beforehand from the structure.
#pragma once

#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLFields.h"
#include "TextCoding.h"

// Grisu2 digits of nlohmann-json, so that floats keep the exact text they always had.
#include <nlohmann/detail/conversions/to_chars.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace Zelmora {
namespace Protocol {
namespace detail {

// "type" is the structure's type name, so a field declared as "type" travels as "type_".
inline std::string_view jsonKey(const char* fieldName) {
	return std::strcmp(fieldName, "type") == 0 ? std::string_view("type_") : std::string_view(fieldName);
}

// About what the text of a value takes; the writer grows the string where this falls short.
template <class T>
size_t encodedSizeHint(const T& value) {
	if constexpr (isStructure<T>) {
		size_t size = 2;
		ZLFields<T>::forEach([&](const char* name, auto member) {
			size += std::strlen(name) + 5 + encodedSizeHint(value.*member);
		});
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

template <class T>
void writeValue(const T& value, std::string& out);

// The members of structure (no braces); first is whether nothing was written before them.
template <class T>
void writeMembers(const T& structure, std::string& out, bool first) {
	ZLFields<T>::forEach([&](const char* name, auto member) {
		if (!first) out.push_back(',');
		first = false;
		out.push_back('"');
		out.append(jsonKey(name));
		out.append("\":", 2);
		writeValue(structure.*member, out);
	});
}

template <class Integer>
void writeInteger(Integer value, std::string& out) {
	char digits[24];
	auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
	out.append(digits, size_t(end - digits));
}

// JSON has no NaN or infinity; they travel as the strings "NaN", "Infinity", "-Infinity".
inline void writeFloat(double value, std::string& out) {
	if (std::isnan(value)) {
		out.append("\"NaN\"");
	} else if (std::isinf(value)) {
		out.append(value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
	} else {
		char digits[64];
		char* end = nlohmann::detail::to_chars(digits, digits + sizeof(digits), value);
		out.append(digits, size_t(end - digits));
	}
}

inline void writeText(const std::string& text, std::string& out) {
	if (isValidUtf8(text.data(), text.size())) {
		appendJsonString(text, out);
	} else {
		out.append("{\"base64\":\"");
		base64Append(text.data(), text.size(), out);
		out.append("\"}");
	}
}

template <class T>
void writeValue(const T& value, std::string& out) {
	if constexpr (isStructure<T>) {
		out.push_back('{');
		writeMembers(value, out, true);
		out.push_back('}');
	} else if constexpr (IsVector<T>::value) {
		out.push_back('[');
		for (size_t i = 0; i < value.size(); ++i) {
			if (i > 0) out.push_back(',');
			writeValue(value[i], out);
		}
		out.push_back(']');
	} else if constexpr (std::is_same<T, std::string>::value) {
		writeText(value, out);
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		out.push_back('"');
		base64Append(value.buffer(), value.length(), out);
		out.push_back('"');
	} else if constexpr (std::is_same<T, bool>::value) {
		out.append(value ? "true" : "false");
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

// The whole message: "type" first, then the fields.
template <class T>
void writePacket(const T& structure, std::string& out) {
	out.reserve(out.size() + encodedSizeHint(structure) + sizeof(T::kTypeName) + 12);
	out.append("{\"type\":\"");
	out.append(T::kTypeName);
	out.push_back('"');
	writeMembers(structure, out, false);
	out.push_back('}');
}

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
