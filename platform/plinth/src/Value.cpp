/*
 * Holds one value tagged by type_ and converts it on request to numbers, bool, text or bytes. Bool
 * and integer values share integer_, and unsignedInteger_ marks those whose bits must be read as
 * unsigned when turned into text or double. Numeric reads of text that holds no number give 0
 * rather than an error, and defaultText is used only for an empty value.
 */
#include "Plinth/Value.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace Public {
namespace Plinth {

// A null pointer gives an empty string value, not Type_Empty, so toString will not fall back to
// its default.
Value::Value(const char* text) : type_(Type_String), text_(text ? text : "") {}
Value::Value(const std::string& text) : type_(Type_String), text_(text) {}
Value::Value(bool flag) : type_(Type_Bool), integer_(flag ? 1 : 0) {}
Value::Value(int number) : type_(Type_Int), integer_(number) {}
Value::Value(unsigned int number) : type_(Type_Int), integer_(number) {}
Value::Value(long number) : type_(Type_Int), integer_(number) {}
Value::Value(unsigned long number) : type_(Type_Int), integer_(static_cast<int64_t>(number)), unsignedInteger_(true) {}
Value::Value(long long number) : type_(Type_Int), integer_(number) {}
Value::Value(unsigned long long number)
	: type_(Type_Int), integer_(static_cast<int64_t>(number)), unsignedInteger_(true) {}
Value::Value(double number) : type_(Type_Double), floating_(number) {}
Value::Value(const SharedBuffer& bytes) : type_(Type_Buffer), buffer_(bytes) {}

namespace {

// Leading and trailing blanks are allowed; anything else that is not a number gives 0.
bool parseInteger(const std::string& text, int64_t& out) {
	// strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
	// reject a good number.
	errno = 0;
	char* end = nullptr;
	long long parsed = std::strtoll(text.c_str(), &end, 10);
	if (end == text.c_str() || errno == ERANGE) return false;
	while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
	if (*end != '\0') return false;
	out = parsed;
	return true;
}

}  // namespace

int64_t Value::toInt64() const {
	switch (type_) {
		case Type_Int:
		case Type_Bool:
			return integer_;
		case Type_Double:
			return static_cast<int64_t>(floating_);
		case Type_String: {
			int64_t parsed = 0;
			if (parseInteger(text_, parsed)) return parsed;
			char* end = nullptr;
			// Takes text that is not a plain integer, such as "2.7", which gives 2 because the
			// cast drops the fraction.
			double asDouble = std::strtod(text_.c_str(), &end);
			if (end != text_.c_str() && *end == '\0') return static_cast<int64_t>(asDouble);
			return 0;
		}
		case Type_Buffer:
			return Value(buffer_.toStdString()).toInt64();
		case Type_Empty:
			break;
	}
	return 0;
}

int Value::toInt() const { return static_cast<int>(toInt64()); }

uint64_t Value::toUint64() const {
	if (type_ == Type_String) {
		errno = 0;
		char* end = nullptr;
		unsigned long long parsed = std::strtoull(text_.c_str(), &end, 10);
		// Plain digits above the int64_t range, up to 18446744073709551615, are returned here.
		// Text with a minus sign, a fraction or trailing blanks goes on to toInt64.
		if (end != text_.c_str() && *end == '\0' && errno != ERANGE && text_.find('-') == std::string::npos) return parsed;
	}
	return static_cast<uint64_t>(toInt64());
}

double Value::toDouble() const {
	switch (type_) {
		case Type_Double:
			return floating_;
		case Type_Int:
			// Unsigned values from 2^63 up sit in integer_ as negative numbers, and the cast back
			// restores them.
			return unsignedInteger_ ? static_cast<double>(static_cast<uint64_t>(integer_)) : static_cast<double>(integer_);
		case Type_Bool:
			return static_cast<double>(integer_);
		case Type_String: {
			char* end = nullptr;
			double parsed = std::strtod(text_.c_str(), &end);
			// A numeric prefix is enough here: "12abc" gives 12, while toInt64 gives 0 for it.
			return end != text_.c_str() ? parsed : 0;
		}
		default:
			return 0;
	}
}

bool Value::toBool() const {
	// Other words, such as "yes", reach toInt64 and give false, while "2" gives true.
	if (type_ == Type_String) return text_ == "true" || text_ == "TRUE" || text_ == "True" || toInt64() != 0;
	if (type_ == Type_Double) return floating_ != 0;
	return toInt64() != 0;
}

std::string Value::toString(const std::string& defaultText) const {
	switch (type_) {
		case Type_String:
			return text_;
		case Type_Int:
			return unsignedInteger_ ? std::to_string(static_cast<uint64_t>(integer_)) : std::to_string(integer_);
		case Type_Bool:
			return integer_ ? "true" : "false";
		case Type_Double: {
			std::ostringstream out;
			// 17 significant digits let a double survive the trip to text and back, though 0.1
			// prints as 0.10000000000000001.
			out.precision(17);
			out << floating_;
			return out.str();
		}
		case Type_Buffer:
			return buffer_.toStdString();
		case Type_Empty:
			break;
	}
	return defaultText;
}

SharedBuffer Value::toBuffer(const std::string& defaultText) const {
	if (type_ == Type_Buffer) return buffer_;
	if (type_ == Type_Empty) return SharedBuffer(defaultText);
	return SharedBuffer(toString());
}

}  // namespace Plinth
}  // namespace Public
