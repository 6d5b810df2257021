// Variant value (empty, text, integer, floating point, boolean, bytes) used for log
// arguments, SQL bindings, attributes and settings.
#pragma once

#include <cstdint>
#include <string>

#include "Plinth/SharedBuffer.h"

namespace Public {
namespace Plinth {

class Value {
public:
	enum Type { Type_Empty, Type_String, Type_Int, Type_Double, Type_Bool, Type_Buffer };

	Value() {}
	Value(const char* text);
	Value(const std::string& text);
	Value(bool flag);
	Value(int number);
	Value(unsigned int number);
	Value(long number);
	Value(unsigned long number);
	Value(long long number);
	Value(unsigned long long number);
	Value(double number);
	Value(const SharedBuffer& bytes);

	Type type() const { return type_; }
	bool empty() const { return type_ == Type_Empty; }

	// Integer of a decimal text, a number or a flag; 0 for anything else.
	int toInt() const;
	int64_t toInt64() const;
	uint64_t toUint64() const;
	double toDouble() const;
	bool toBool() const;
	// Text of the value (decimal for numbers, no leading zeros); defaultText when empty.
	std::string toString(const std::string& defaultText = std::string()) const;
	// The bytes of a buffer or text value; a buffer of defaultText when empty.
	SharedBuffer toBuffer(const std::string& defaultText = std::string()) const;

private:
	Type type_ = Type_Empty;
	std::string text_;
	int64_t integer_ = 0;
	bool unsignedInteger_ = false;
	double floating_ = 0;
	SharedBuffer buffer_;
};

}  // namespace Plinth
}  // namespace Public
