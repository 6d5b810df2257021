// A three-part version a.b.c, parsed from and printed to dotted text and packed
// into one number as a*10000 + b*100 + c, each part taken mod 100 (sign kept).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Plinth/StringEx.h"
#include "Plinth/Value.h"

namespace Public {
namespace Plinth {

class Uint32Version {
public:
	// Each part widened with its sign, also where char is unsigned.
	Uint32Version(char first, char second, char third)
		: first_(static_cast<signed char>(first)),
		  second_(static_cast<signed char>(second)),
		  third_(static_cast<signed char>(third)) {}

	// Parts beyond the third are ignored; a missing part is 0, one that is not a
	// number converts as Value::toInt does.
	Uint32Version(const std::string& text) : first_(0), second_(0), third_(0) {
		std::vector<std::string> parts = StringEx::split(text, ".");
		if (parts.size() >= 1) first_ = Value(parts[0]).toInt();
		if (parts.size() >= 2) second_ = Value(parts[1]).toInt();
		if (parts.size() >= 3) third_ = Value(parts[2]).toInt();
	}

	Uint32Version(const Uint32Version& other) : first_(other.first_), second_(other.second_), third_(other.third_) {}
	Uint32Version& operator=(const Uint32Version& other) {
		first_ = other.first_;
		second_ = other.second_;
		third_ = other.third_;
		return *this;
	}
	~Uint32Version() {}

	// A negative part makes the sum negative; it is returned as unsigned.
	unsigned toUint32() const {
		int32_t packed = (first_ % 100) * 10000 + (second_ % 100) * 100 + (third_ % 100);
		return static_cast<unsigned>(packed);
	}

	std::string toString() const {
		return Value(static_cast<int>(first_ % 100)).toString("") + "." + Value(static_cast<int>(second_ % 100)).toString("") +
			   "." + Value(static_cast<int>(third_ % 100)).toString("");
	}

	int32_t first() const { return first_; }
	int32_t second() const { return second_; }
	int32_t third() const { return third_; }

private:
	int32_t first_;
	int32_t second_;
	int32_t third_;
};

}  // namespace Plinth
}  // namespace Public
