#include "os/Edid.h"

#include <cstdio>

namespace Zelmora {
namespace Os {

namespace {

const size_t baseBlockSize = 128;
const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
const size_t firstDescriptor = 54;
const size_t descriptorSize = 18;
const size_t descriptorCount = 4;
const uint8_t serialTag = 0xff;

// The descriptor's text field: up to 13 bytes, ended by a line feed, padded with spaces.
std::string descriptorText(const uint8_t* descriptor) {
	std::string text;
	for (size_t i = 5; i < descriptorSize; ++i) {
		uint8_t c = descriptor[i];
		if (c == 0x0a) break;
		// Only printable ASCII: the text becomes part of an id.
		text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
	}
	size_t begin = text.find_first_not_of(' ');
	if (begin == std::string::npos) return std::string();
	size_t end = text.find_last_not_of(' ');
	return text.substr(begin, end - begin + 1);
}

}  // namespace

bool parseEdid(const uint8_t* data, size_t size, EdidIdentity& identity) {
	if (data == nullptr || size < baseBlockSize) return false;
	for (size_t i = 0; i < sizeof(header); ++i)
		if (data[i] != header[i]) return false;
	uint8_t sum = 0;
	for (size_t i = 0; i < baseBlockSize; ++i) sum = static_cast<uint8_t>(sum + data[i]);
	if (sum != 0) return false;

	// Three letters of five bits each, 1 for 'A', big-endian in bytes 8 and 9.
	unsigned packed = (unsigned(data[8]) << 8) | data[9];
	if (packed & 0x8000) return false;
	EdidIdentity result;
	for (int shift = 10; shift >= 0; shift -= 5) {
		unsigned letter = (packed >> shift) & 0x1f;
		if (letter < 1 || letter > 26) return false;
		result.manufacturer += static_cast<char>('A' + letter - 1);
	}
	result.productCode = static_cast<uint16_t>(data[10] | (data[11] << 8));
	result.serialNumber = uint32_t(data[12]) | (uint32_t(data[13]) << 8) | (uint32_t(data[14]) << 16) |
						  (uint32_t(data[15]) << 24);
	for (size_t n = 0; n < descriptorCount; ++n) {
		const uint8_t* descriptor = data + firstDescriptor + n * descriptorSize;
		// A display descriptor, not a timing: the first two bytes are zero.
		if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[3] != serialTag) continue;
		result.serialText = descriptorText(descriptor);
		break;
	}
	identity = result;
	return true;
}

std::string edidDeviceId(const EdidIdentity& identity) {
	char product[8];
	std::snprintf(product, sizeof(product), "%04X", static_cast<unsigned>(identity.productCode));
	std::string serial = identity.serialText.empty() ? std::to_string(identity.serialNumber) : identity.serialText;
	return "MONITOR\\" + identity.manufacturer + product + "\\" + serial;
}

}  // namespace Os
}  // namespace Zelmora
