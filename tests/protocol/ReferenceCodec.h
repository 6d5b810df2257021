// The nlohmann-json codec the fast one replaced, kept as the reference that tests compare the
// fast codec with: same bytes out, same verdict and value in. It has the decoder's limits too.
#pragma once

#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLFields.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace ProtocolTest {
namespace reference {

using Zelmora::Protocol::ZLFields;
using Zelmora::Protocol::detail::isStructure;
using Zelmora::Protocol::detail::IsVector;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' too, so padding passes only where base64Decode has already counted it.
inline int base64Value(unsigned char c) {
	if (c >= 'A' && c <= 'Z') return c - 'A';
	if (c >= 'a' && c <= 'z') return c - 'a' + 26;
	if (c >= '0' && c <= '9') return c - '0' + 52;
	if (c == '+') return 62;
	if (c == '/') return 63;
	return -1;
}


// Turns each three bytes into four characters through a 24-bit number. One or two bytes left over
// go to the top of such a number, and '=' fills the missing characters. The single byte 'M' (77)
// gives 77 << 16, whose top two sextets are 19 and 16, so the text is "TQ==".
inline std::string base64Encode(const char* data, size_t length) {
	const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
	std::string out;
	out.reserve((length + 2) / 3 * 4);
	size_t i = 0;
	for (; i + 3 <= length; i += 3) {
		uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
		out.push_back(kAlphabet[(group >> 18) & 63]);
		out.push_back(kAlphabet[(group >> 12) & 63]);
		out.push_back(kAlphabet[(group >> 6) & 63]);
		out.push_back(kAlphabet[group & 63]);
	}
	size_t rest = length - i;
	if (rest > 0) {
		uint32_t group = uint32_t(in[i]) << 16;
		if (rest == 2) group |= uint32_t(in[i + 1]) << 8;
		out.push_back(kAlphabet[(group >> 18) & 63]);
		out.push_back(kAlphabet[(group >> 12) & 63]);
		out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
		out.push_back('=');
	}
	return out;
}

// Accepts only padded text without spaces or line breaks; a length that is no multiple of four
// fails. Output is gathered in a local string and swapped in at the end, so bytes is unchanged on
// failure. Empty text is valid and gives no bytes.
inline bool base64Decode(const std::string& text, std::string& bytes) {
	if (text.size() % 4 != 0) return false;
	std::string out;
	out.reserve(text.size() / 4 * 3);
	for (size_t i = 0; i < text.size(); i += 4) {
		bool last = i + 4 == text.size();
		int padding = 0;
		// Padding counts only at the end of the last group. In "A===" it is 2, so the '=' at
		// position 1 is still looked up, gets -1 and fails the text.
		if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
		uint32_t group = 0;
		for (size_t k = 0; k < 4; ++k) {
			int value = 0;
			if (k < 4 - size_t(padding)) {
				value = base64Value(static_cast<unsigned char>(text[i + k]));
				if (value < 0) return false;
			}
			group = (group << 6) | uint32_t(value);
		}
		out.push_back(char((group >> 16) & 0xff));
		if (padding < 2) out.push_back(char((group >> 8) & 0xff));
		if (padding < 1) out.push_back(char(group & 0xff));
	}
	bytes.swap(out);
	return true;
}

inline bool isValidUtf8(const std::string& bytes) {
	const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
	size_t n = bytes.size();
	size_t i = 0;
	while (i < n) {
		unsigned char c = s[i];
		if (c < 0x80) {
			++i;
			continue;
		}
		size_t extra = 0;
		// The narrowed bounds refuse overlong forms (after e0 and f0), surrogates (after ed) and
		// code points above U+10FFFF (after f4). For example e0 80 80 fails because 80 is below
		// a0. Lead bytes c0, c1 and f5 to ff end in the refusal below.
		unsigned char low = 0x80, high = 0xbf;
		if (c >= 0xc2 && c <= 0xdf) {
			extra = 1;
		} else if (c >= 0xe0 && c <= 0xef) {
			extra = 2;
			if (c == 0xe0) low = 0xa0;
			if (c == 0xed) high = 0x9f;
		} else if (c >= 0xf0 && c <= 0xf4) {
			extra = 3;
			if (c == 0xf0) low = 0x90;
			if (c == 0xf4) high = 0x8f;
		} else {
			return false;
		}
		// Must come before s[i + 1] is read, since a sequence may be cut off at the end. i < n
		// holds here, so the subtraction cannot wrap.
		if (n - i - 1 < extra) return false;
		// Only the first continuation byte has the narrowed range.
		if (s[i + 1] < low || s[i + 1] > high) return false;
		for (size_t k = 2; k <= extra; ++k) {
			if (s[i + k] < 0x80 || s[i + k] > 0xbf) return false;
		}
		i += extra + 1;
	}
	return true;
}

constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxListElements = 1000000;

// List elements of one message: at most kMaxListElements, and at most 32 times the message's
// size (plus 1 MiB) in element memory.
struct Budget {
	size_t elements = kMaxListElements;
	size_t bytes = 0;
	// Dividing bytes instead of multiplying count keeps a huge count from overflowing the test. A
	// refusal deducts nothing, and an empty list is granted even when bytes is 0.
	bool take(size_t count, size_t elementSize) {
		if (count > elements || count > bytes / elementSize) return false;
		elements -= count;
		bytes -= count * elementSize;
		return true;
	}
};

// Nesting of objects and arrays outside strings; the parser ends at a NUL byte, so does this.
inline bool withinDepth(const char* begin, const char* end) {
	size_t depth = 0;
	bool inString = false;
	for (const char* p = begin; p != end && *p != '\0'; ++p) {
		char c = *p;
		if (inString) {
			// Steps over the escaped character too, so that \" does not end the string and expose
			// brackets in it to the count.
			if (c == '\\' && p + 1 != end) ++p;
			else if (c == '"') inString = false;
		} else if (c == '"') {
			inString = true;
		} else if (c == '{' || c == '[') {
			if (++depth > kMaxDepth) return false;
		} else if (c == '}' || c == ']') {
			if (depth > 0) --depth;
		}
	}
	return true;
}

// Written with members in declaration order; read into the faster keyed form.
using Json = nlohmann::ordered_json;
using InJson = nlohmann::json;

// "type" is the structure's type name, so a field declared as "type" travels as "type_".
inline const char* jsonKey(const char* fieldName) {
	return std::strcmp(fieldName, "type") == 0 ? "type_" : fieldName;
}

template <class T>
void encodeValue(const T& value, Json& out);
template <class T>
bool decodeValue(const InJson& in, T& value, Budget& budget);

// Appends the fields to out, an object; capacity is reserved so that members are never moved.
template <class T>
void appendFields(const T& structure, Json& out) {
	Json::object_t& object = out.get_ref<Json::object_t&>();
	object.reserve(object.size() + ZLFields<T>::count);
	ZLFields<T>::forEach([&](const char* name, auto member) {
		// emplace_back appends without the search for an equal key that operator[] makes, so the
		// names in the field list have to be unique. back() is then the new member, filled in
		// place.
		object.emplace_back(jsonKey(name), Json());
		encodeValue(structure.*member, object.back().second);
	});
}

template <class T>
void encodeFields(const T& structure, Json& out) {
	// A nested structure carries no type name of its own; encodePacket writes one for the
	// outermost object only.
	out = Json::object();
	appendFields(structure, out);
}

// Decodes into structure in place; the caller gives a scratch object and drops it on failure.
template <class T>
bool decodeFields(const InJson& in, T& structure, Budget& budget) {
	if (!in.is_object()) return false;
	bool ok = true;
	ZLFields<T>::forEach([&](const char* name, auto member) {
		if (!ok) return;
		auto found = in.find(jsonKey(name));
		// An absent key leaves the member as it was and is no error, and keys without a field are
		// ignored. A key that is present with null does fail, as no decoder accepts null.
		if (found != in.end() && !decodeValue(*found, structure.*member, budget)) ok = false;
	});
	return ok;
}

// Text that is not valid UTF-8 would make the strict dump in encodePacket throw, so it travels as
// an object: the single byte ff becomes {"base64":"/w=="}.
inline void encodeText(const std::string& text, Json& out) {
	if (isValidUtf8(text)) {
		out = text;
	} else {
		out = Json::object();
		out["base64"] = base64Encode(text.data(), text.size());
	}
}

inline bool decodeText(const InJson& in, std::string& text) {
	if (in.is_string()) {
		text = in.get_ref<const std::string&>();
		return true;
	}
	if (in.is_object() && in.size() == 1) {
		auto found = in.find("base64");
		if (found != in.end() && found->is_string()) return base64Decode(found->get_ref<const std::string&>(), text);
	}
	return false;
}

template <class T>
bool decodeInteger(const InJson& in, T& value) {
	using Limits = std::numeric_limits<T>;
	// Has to precede the signed branch: is_number_integer() is true for unsigned numbers as well,
	// and reading one above the int64_t maximum as int64_t would give a wrong value.
	if (in.is_number_unsigned()) {
		uint64_t number = in.get<uint64_t>();
		if (number > static_cast<uint64_t>(Limits::max())) return false;
		value = static_cast<T>(number);
		return true;
	}
	if (in.is_number_integer()) {
		int64_t number = in.get<int64_t>();
		if constexpr (Limits::is_signed) {
			if (number < static_cast<int64_t>(Limits::min()) || number > static_cast<int64_t>(Limits::max())) return false;
		} else {
			if (number < 0 || static_cast<uint64_t>(number) > static_cast<uint64_t>(Limits::max())) return false;
		}
		value = static_cast<T>(number);
		return true;
	}
	if (in.is_number_float()) {
		// A whole number written with a fraction part or exponent (3.0, 1e3) is accepted.
		double number = in.get<double>();
		if (!std::isfinite(number) || number != std::trunc(number)) return false;
		// Both limits are powers of two and thus exact as double. The maximum of int64_t is not:
		// 2^63 - 1 rounds up to 2^63, and a test against it would let 2^63 into the cast. For
		// int32_t the range is -2147483648 up to but not including 2147483648.
		double lowest = Limits::is_signed ? -std::ldexp(1.0, Limits::digits) : 0.0;
		double above = std::ldexp(1.0, Limits::digits);
		if (number < lowest || number >= above) return false;
		value = static_cast<T>(number);
		return true;
	}
	return false;
}

// JSON has no NaN or infinity; they travel as the strings "NaN", "Infinity", "-Infinity".
template <class T>
void encodeFloat(T value, Json& out) {
	if (std::isnan(value)) {
		out = "NaN";
	} else if (std::isinf(value)) {
		out = value > 0 ? "Infinity" : "-Infinity";
	} else {
		out = static_cast<double>(value);
	}
}

template <class T>
bool decodeFloat(const InJson& in, T& value) {
	if (in.is_number()) {
		double number = in.get<double>();
		// The range is tested before the cast, as a double beyond the float range has no defined
		// float value: 1e39 fails for float and passes for double.
		if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(std::numeric_limits<T>::max())) return false;
		value = static_cast<T>(number);
		return true;
	}
	if (in.is_string()) {
		const std::string& text = in.get_ref<const std::string&>();
		if (text == "NaN") value = std::numeric_limits<T>::quiet_NaN();
		else if (text == "Infinity") value = std::numeric_limits<T>::infinity();
		else if (text == "-Infinity") value = -std::numeric_limits<T>::infinity();
		else return false;
		return true;
	}
	return false;
}

template <class T>
void encodeValue(const T& value, Json& out) {
	if constexpr (isStructure<T>) {
		encodeFields(value, out);
	} else if constexpr (IsVector<T>::value) {
		out = Json::array();
		Json::array_t& array = out.get_ref<Json::array_t&>();
		array.resize(value.size());
		for (size_t i = 0; i < value.size(); ++i) encodeValue(value[i], array[i]);
	} else if constexpr (std::is_same<T, std::string>::value) {
		encodeText(value, out);
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		out = base64Encode(value.buffer(), value.length());
	} else if constexpr (std::is_same<T, bool>::value) {
		out = value;
	} else if constexpr (std::is_enum<T>::value) {
		out = static_cast<std::underlying_type_t<T>>(value);
	} else if constexpr (std::is_integral<T>::value) {
		out = value;
	} else if constexpr (std::is_floating_point<T>::value) {
		encodeFloat(value, out);
	} else {
		static_assert(sizeof(T) == 0, "field type without an encoding");
	}
}

// Mirrors encodeValue type by type. The bool branch has to come before the integral one, which
// also matches bool and would take 0 and 1 instead of true and false.
template <class T>
bool decodeValue(const InJson& in, T& value, Budget& budget) {
	if constexpr (isStructure<T>) {
		return decodeFields(in, value, budget);
	} else if constexpr (IsVector<T>::value) {
		if (!in.is_array()) return false;
		// Paid before the list below is allocated. Nested lists draw on the same budget, so many
		// small lists are limited as well as one big one.
		if (!budget.take(in.size(), sizeof(typename T::value_type))) return false;
		// Elements are decoded into a separate list and swapped in at the end, so a bad element
		// leaves value as it was.
		T list(in.size());
		for (size_t i = 0; i < in.size(); ++i) {
			if (!decodeValue(in[i], list[i], budget)) return false;
		}
		value.swap(list);
		return true;
	} else if constexpr (std::is_same<T, std::string>::value) {
		return decodeText(in, value);
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		if (!in.is_string()) return false;
		std::string bytes;
		if (!base64Decode(in.get_ref<const std::string&>(), bytes)) return false;
		value = Public::Plinth::SharedBuffer(bytes);
		return true;
	} else if constexpr (std::is_same<T, bool>::value) {
		if (!in.is_boolean()) return false;
		value = in.get<bool>();
		return true;
	} else if constexpr (std::is_enum<T>::value) {
		std::underlying_type_t<T> number{};
		if (!decodeInteger(in, number)) return false;
		value = static_cast<T>(number);
		return true;
	} else if constexpr (std::is_integral<T>::value) {
		return decodeInteger(in, value);
	} else if constexpr (std::is_floating_point<T>::value) {
		return decodeFloat(in, value);
	} else {
		static_assert(sizeof(T) == 0, "field type without a decoding");
		return false;
	}
}

template <class T>
std::string encodePacket(const T& source) {
	Json out = Json::object();
	out["type"] = T::kTypeName;
	appendFields(source, out);
	return out.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// Replaces target's declared fields (its entries stay) only when all of text decodes.
template <class T>
bool decodePacket(const std::string& text, T& target) {
	// The depth check runs on the raw text before parsing, which also limits how deep decodeFields
	// and decodeValue can recurse.
	if (text.empty() || !withinDepth(text.data(), text.data() + text.size())) return false;
	try {
		// With exceptions off, malformed text gives a discarded value, refused on the next line.
		// The catch below is for what else may throw, such as a failed allocation.
		InJson json = InJson::parse(text.begin(), text.end(), nullptr, false);
		if (json.is_discarded() || !json.is_object()) return false;
		auto type = json.find("type");
		if (type == json.end() || !type->is_string() || type->get_ref<const std::string&>() != T::kTypeName)
			return false;
		Budget budget;
		// A message of 100 bytes gets 3200 + 1048576 = 1051776 bytes, enough for 32868 elements of
		// 32 bytes.
		budget.bytes = 32 * text.size() + (size_t(1) << 20);
		// Starts from defaults, so a field absent from text ends with its default and not with
		// target's former value.
		T decoded;
		if (!decodeFields(json, decoded, budget)) return false;
		// The assignment replaces the whole object, entries included, so target's entries are
		// moved over first. This happens only once decoding has succeeded.
		decoded.entries = std::move(target.entries);
		target = std::move(decoded);
		return true;
	} catch (const std::exception&) {
		return false;
	}
}

}  // namespace reference
}  // namespace ProtocolTest
