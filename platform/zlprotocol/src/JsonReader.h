// Field-list driven decoding of the protocol structures from a parsed simdjson document.
#pragma once

#include "JsonWriter.h"
#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLFields.h"
#include "TextCoding.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Zelmora {
namespace Protocol {
namespace detail {

using JsonElement = simdjson::dom::element;
using JsonType = simdjson::dom::element_type;

constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxListElements = 1000000;

// What the lists of one message may still take: elements, and bytes of element memory.
struct DecodeBudget {
	size_t elements = kMaxListElements;
	size_t bytes = 0;

	// At most 32 times the message (plus 1 MiB): more than any real list, far less than
	// what a list of empty objects of a large structure would become.
	explicit DecodeBudget(size_t messageSize) : bytes(32 * messageSize + (size_t(1) << 20)) {}

	bool take(size_t count, size_t elementSize) {
		if (count > elements || count > bytes / elementSize) return false;
		elements -= count;
		bytes -= count * elementSize;
		return true;
	}
};

template <class T>
bool readValue(JsonElement in, T& value, DecodeBudget& budget);

template <class T>
struct FieldKeys {
	static const std::array<std::string_view, ZLFields<T>::count>& get() {
		static const std::array<std::string_view, ZLFields<T>::count> keys = [] {
			std::array<std::string_view, ZLFields<T>::count> list{};
			size_t i = 0;
			ZLFields<T>::forEach([&](const char* name, auto) { list[i++] = jsonKey(name); });
			return list;
		}();
		return keys;
	}
};

// Keys are short: two overlapping word loads (first and last bytes) beat a call to memcmp.
inline bool sameKey(std::string_view a, std::string_view b) {
	size_t n = a.size();
	if (n != b.size()) return false;
	const char* x = a.data();
	const char* y = b.data();
	if (n >= 8) {
		for (size_t i = 0; i + 8 < n; i += 8) {
			if (std::memcmp(x + i, y + i, 8) != 0) return false;
		}
		return std::memcmp(x + n - 8, y + n - 8, 8) == 0;
	}
	if (n >= 4) return std::memcmp(x, y, 4) == 0 && std::memcmp(x + n - 4, y + n - 4, 4) == 0;
	for (size_t i = 0; i < n; ++i) {
		if (x[i] != y[i]) return false;
	}
	return true;
}

// Decodes into structure in place; the caller gives a scratch object and drops it on failure.
// A member given twice counts with its last value.
template <class T>
bool readFields(JsonElement in, T& structure, DecodeBudget& budget) {
	constexpr size_t count = ZLFields<T>::count;
	simdjson::dom::object object;
	if (in.get_object().get(object)) return false;
	const auto& keys = FieldKeys<T>::get();
	std::array<JsonElement, count> found{};
	std::array<bool, count> present{};
	// Members mostly come in declaration order: look from the field after the last match on.
	size_t next = 0;
	for (simdjson::dom::key_value_pair member : object) {
		for (size_t k = 0; k < count; ++k) {
			size_t i = next + k < count ? next + k : next + k - count;
			if (sameKey(keys[i], member.key)) {
				found[i] = member.value;
				present[i] = true;
				next = i + 1 < count ? i + 1 : 0;
				break;
			}
		}
	}
	bool ok = true;
	size_t i = 0;
	ZLFields<T>::forEach([&](const char*, auto field) {
		if (ok && present[i] && !readValue(found[i], structure.*field, budget)) ok = false;
		++i;
	});
	return ok;
}

// The text of a base64 string into bytes, a std::string or a SharedBuffer.
inline bool readBase64(std::string_view text, std::string& bytes) {
	size_t length = 0;
	if (!base64DecodedSize(text, length)) return false;
	bytes.resize(length);
	return base64DecodeInto(text, &bytes[0]);
}

inline bool readBase64(std::string_view text, Public::Plinth::SharedBuffer& buffer) {
	size_t length = 0;
	if (!base64DecodedSize(text, length)) return false;
	if (length == 0) {
		buffer = Public::Plinth::SharedBuffer();
		return true;
	}
	Public::Plinth::SharedBuffer bytes = Public::Plinth::SharedBuffer::create(length);
	if (!base64DecodeInto(text, bytes.buffer())) return false;
	buffer = bytes;
	return true;
}

// A JSON string, or an object whose only member (given once or more) is "base64".
inline bool readText(JsonElement in, std::string& text) {
	std::string_view plain;
	if (!in.get_string().get(plain)) {
		// Many texts are empty; assigning nothing still costs a call.
		if (plain.empty()) text.clear();
		else text.assign(plain.data(), plain.size());
		return true;
	}
	simdjson::dom::object object;
	if (in.get_object().get(object)) return false;
	JsonElement encoded;
	bool any = false;
	for (simdjson::dom::key_value_pair member : object) {
		if (member.key != "base64") return false;
		encoded = member.value;
		any = true;
	}
	std::string_view base64;
	if (!any || encoded.get_string().get(base64)) return false;
	return readBase64(base64, text);
}

template <class T>
bool readInteger(JsonElement in, T& value) {
	using Limits = std::numeric_limits<T>;
	// Most numbers are small integers: one look at the element first.
	int64_t small = 0;
	if (!in.get_int64().get(small)) {
		if constexpr (Limits::is_signed) {
			if (small < static_cast<int64_t>(Limits::min()) || small > static_cast<int64_t>(Limits::max())) return false;
		} else {
			if (small < 0 || static_cast<uint64_t>(small) > static_cast<uint64_t>(Limits::max())) return false;
		}
		value = static_cast<T>(small);
		return true;
	}
	switch (in.type()) {
	case JsonType::UINT64: {
		uint64_t number = in.get_uint64().value_unsafe();
		if (number > static_cast<uint64_t>(Limits::max())) return false;
		value = static_cast<T>(number);
		return true;
	}
	case JsonType::INT64: {
		int64_t number = in.get_int64().value_unsafe();
		if constexpr (Limits::is_signed) {
			if (number < static_cast<int64_t>(Limits::min()) || number > static_cast<int64_t>(Limits::max())) return false;
		} else {
			if (number < 0 || static_cast<uint64_t>(number) > static_cast<uint64_t>(Limits::max())) return false;
		}
		value = static_cast<T>(number);
		return true;
	}
	case JsonType::DOUBLE: {
		// A whole number written with a fraction part or exponent (3.0, 1e3) is accepted.
		double number = in.get_double().value_unsafe();
		if (!std::isfinite(number) || number != std::trunc(number)) return false;
		double lowest = Limits::is_signed ? -std::ldexp(1.0, Limits::digits) : 0.0;
		double above = std::ldexp(1.0, Limits::digits);
		if (number < lowest || number >= above) return false;
		value = static_cast<T>(number);
		return true;
	}
	default:
		return false;
	}
}

template <class T>
bool readFloat(JsonElement in, T& value) {
	double number = 0;
	switch (in.type()) {
	case JsonType::UINT64: number = double(in.get_uint64().value_unsafe()); break;
	case JsonType::INT64: number = double(in.get_int64().value_unsafe()); break;
	case JsonType::DOUBLE: number = in.get_double().value_unsafe(); break;
	case JsonType::STRING: {
		std::string_view text = in.get_string().value_unsafe();
		if (text == "NaN") value = std::numeric_limits<T>::quiet_NaN();
		else if (text == "Infinity") value = std::numeric_limits<T>::infinity();
		else if (text == "-Infinity") value = -std::numeric_limits<T>::infinity();
		else return false;
		return true;
	}
	default:
		return false;
	}
	if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(std::numeric_limits<T>::max())) return false;
	value = static_cast<T>(number);
	return true;
}

template <class T>
bool readValue(JsonElement in, T& value, DecodeBudget& budget) {
	if constexpr (isStructure<T>) {
		return readFields(in, value, budget);
	} else if constexpr (IsVector<T>::value) {
		simdjson::dom::array array;
		if (in.get_array().get(array)) return false;
		size_t count = array.size();
		if (!budget.take(count, sizeof(typename T::value_type))) return false;
		T list(count);
		size_t i = 0;
		for (JsonElement element : array) {
			if (!readValue(element, list[i++], budget)) return false;
		}
		value.swap(list);
		return true;
	} else if constexpr (std::is_same<T, std::string>::value) {
		return readText(in, value);
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		std::string_view text;
		if (in.get_string().get(text)) return false;
		return readBase64(text, value);
	} else if constexpr (std::is_same<T, bool>::value) {
		return !in.get_bool().get(value);
	} else if constexpr (std::is_enum<T>::value) {
		std::underlying_type_t<T> number{};
		if (!readInteger(in, number)) return false;
		value = static_cast<T>(number);
		return true;
	} else if constexpr (std::is_integral<T>::value) {
		return readInteger(in, value);
	} else if constexpr (std::is_floating_point<T>::value) {
		return readFloat(in, value);
	} else {
		static_assert(sizeof(T) == 0, "field type without a decoding");
		return false;
	}
}

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
