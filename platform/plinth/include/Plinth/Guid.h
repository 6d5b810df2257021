// Random identifiers (version 4 UUIDs).
#pragma once

#include <cstdint>
#include <string>

namespace Public {
namespace Plinth {

class Guid {
public:
	// The nil identifier (all zero).
	Guid();
	// A new random identifier from the system's random source.
	static Guid createGuid();
	// Lower-case text in the 8-4-4-4-12 form.
	std::string getStringStream() const;

	bool operator==(const Guid& other) const;
	bool operator!=(const Guid& other) const { return !(*this == other); }

private:
	uint8_t bytes_[16];
};

}  // namespace Plinth
}  // namespace Public
