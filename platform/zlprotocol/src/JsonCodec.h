// Field-list driven JSON encoding of the protocol structures (the wire format of README.md).
#pragma once

#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLFields.h"
#include "TextCoding.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace Zelmora {
namespace Protocol {
namespace detail {

// Written with members in declaration order; read into the faster keyed form.
using Json = nlohmann::ordered_json;
using InJson = nlohmann::json;

// "type" is the structure's type name, so a field declared as "type" travels as "type_".
inline const char* jsonKey(const char* fieldName) {
	// The renaming applies in both directions, since encoding and decoding both take their keys
	// from here.
	return std::strcmp(fieldName, "type") == 0 ? "type_" : fieldName;
}

// Declared ahead because field and value coding call each other. For members such as std::string
// or int, argument-dependent lookup would not find a definition that comes later in this
// namespace.
template <class T>
void encodeValue(const T& value, Json& out);
template <class T>
bool decodeValue(const InJson& in, T& value);

// Appends the fields to out, an object; capacity is reserved so that members are never moved.
template <class T>
void appendFields(const T& structure, Json& out) {
	// Throws if out is not an object. Members it already holds are kept, and the new ones follow
	// them.
	Json::object_t& object = out.get_ref<Json::object_t&>();
	object.reserve(object.size() + ZLFields<T>::count);
	ZLFields<T>::forEach([&](const char* name, auto member) {
		// Appends directly to the underlying vector without searching for an equal key, so the
		// keys must be unique and not yet present in out.
		object.emplace_back(jsonKey(name), Json());
		encodeValue(structure.*member, object.back().second);
	});
}

template <class T>
void encodeFields(const T& structure, Json& out) {
	// Drops whatever out held before, unlike appendFields.
	out = Json::object();
	appendFields(structure, out);
}

// Decodes into structure in place; the caller gives a scratch object and drops it on failure.
template <class T>
bool decodeFields(const InJson& in, T& structure) {
	if (!in.is_object()) return false;
	bool ok = true;
	ZLFields<T>::forEach([&](const char* name, auto member) {
		// The callback cannot end forEach, so after a failure the remaining visits do nothing.
		// Fields decoded before it keep their new values.
		if (!ok) return;
		auto found = in.find(jsonKey(name));
		// A missing key leaves the field as it was and unknown keys are ignored, which lets the
		// two sides differ in their fields. A key that is present with null fails, because no
		// field type accepts null.
		if (found != in.end() && !decodeValue(*found, structure.*member)) ok = false;
	});
	return ok;
}

inline void encodeText(const std::string& text, Json& out) {
	// The JSON library throws when it writes out a string that is not valid UTF-8, so such bytes
	// travel as an object with a single base64 member.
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
	// The object must have exactly the one member that encodeText writes; anything extra is
	// refused.
	if (in.is_object() && in.size() == 1) {
		auto found = in.find("base64");
		if (found != in.end() && found->is_string()) return base64Decode(found->get_ref<const std::string&>(), text);
	}
	return false;
}

template <class T>
bool decodeInteger(const InJson& in, T& value) {
	using Limits = std::numeric_limits<T>;
	// Must be tested first: is_number_integer is true for unsigned numbers as well, and reading
	// one above the int64 range as int64 would change its value. For a uint8_t field, 255 passes
	// and 300 is refused.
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
			// The sign is tested before the cast, which would turn -1 into the largest uint64
			// value.
			if (number < 0 || static_cast<uint64_t>(number) > static_cast<uint64_t>(Limits::max())) return false;
		}
		value = static_cast<T>(number);
		return true;
	}
	if (in.is_number_float()) {
		// A whole number written with a fraction part or exponent (3.0, 1e3) is accepted.
		double number = in.get<double>();
		if (!std::isfinite(number) || number != std::trunc(number)) return false;
		double lowest = Limits::is_signed ? -std::ldexp(1.0, Limits::digits) : 0.0;
		// The bound is 2 to the power of the value bits, which a double holds exactly. The largest
		// int64 would round up to 2^63 as a double, so comparing with "not above max" would admit
		// a number that does not fit. For int32 the accepted range runs from -2^31 to just below
		// 2^31.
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
		// Widening float to double is exact, so the value survives the trip, though 0.1f appears
		// in the text with more digits than were typed.
		out = static_cast<double>(value);
	}
}

template <class T>
bool decodeFloat(const InJson& in, T& value) {
	if (in.is_number()) {
		double number = in.get<double>();
		// Checked before narrowing, because converting a double outside the range of float is
		// undefined; 1e300 is refused for a float field. Whole numbers such as 3 are accepted here
		// too.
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
	// The branch is chosen at compile time from the field's type, and structures and vectors
	// recurse through this function.
	if constexpr (isStructure<T>) {
		encodeFields(value, out);
	} else if constexpr (IsVector<T>::value) {
		out = Json::array();
		Json::array_t& array = out.get_ref<Json::array_t&>();
		// Sized in full first, so each element is encoded in place and no reference into the array
		// is invalidated.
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
		// The condition depends on T, so it fails the build only when a field type matches none of
		// the branches.
		static_assert(sizeof(T) == 0, "field type without an encoding");
	}
}

template <class T>
bool decodeValue(const InJson& in, T& value) {
	if constexpr (isStructure<T>) {
		return decodeFields(in, value);
	} else if constexpr (IsVector<T>::value) {
		if (!in.is_array()) return false;
		// Decoded into a separate list and swapped in at the end, so a bad element leaves the
		// caller's vector unchanged. The old contents are replaced, not extended.
		T list(in.size());
		for (size_t i = 0; i < in.size(); ++i) {
			if (!decodeValue(in[i], list[i])) return false;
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
		// Handled before the integral branch, because bool is an integral type too; 0 and 1 are
		// not accepted for a bool.
		if (!in.is_boolean()) return false;
		value = in.get<bool>();
		return true;
	} else if constexpr (std::is_enum<T>::value) {
		// Checks only that the number fits the underlying type, so a value without a named
		// enumerator is kept as it is. Code that switches on such a field needs to handle that
		// case.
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

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
