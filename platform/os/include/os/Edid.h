// The identity a monitor's EDID block gives: manufacturer, product code and serial
// (the serial descriptor's text when the block has one), and the device id text made
// of them. The bytes come from the monitor through the window system: nothing in
// them is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zelmora {
namespace Os {

struct EdidIdentity {
	std::string manufacturer;  // three capital letters
	uint16_t productCode = 0;
	uint32_t serialNumber = 0;
	std::string serialText;  // the serial descriptor, trimmed; empty when there is none
};

// Reads the base block (the first 128 bytes; extension blocks are not looked at).
// False for a short block, a wrong header or checksum, or letters out of range.
bool parseEdid(const uint8_t* data, size_t size, EdidIdentity& identity);
inline bool parseEdid(const std::vector<uint8_t>& block, EdidIdentity& identity) {
	return parseEdid(block.data(), block.size(), identity);
}

// "MONITOR\" + manufacturer + product code in four hex digits + "\" + the serial
// descriptor's text, or the serial number in decimal when there is no descriptor.
std::string edidDeviceId(const EdidIdentity& identity);

}  // namespace Os
}  // namespace Zelmora
