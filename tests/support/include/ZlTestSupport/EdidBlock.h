// EDID base blocks built in tests: manufacturer, product code, serial number and,
// when given, a serial descriptor, with a correct checksum unless told otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZlTest {

struct EdidFields {
	std::string manufacturer = "ABC";
	uint16_t productCode = 0x1234;
	uint32_t serialNumber = 0;
	std::string serialDescriptor;  // none when empty
	// Which of the four descriptor slots holds it (the others hold a name and timings).
	int serialSlot = 3;
};

inline std::vector<uint8_t> edidBlock(const EdidFields& fields) {
	std::vector<uint8_t> block(128, 0);
	const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
	for (int i = 0; i < 8; ++i) block[i] = header[i];
	unsigned packed = 0;
	for (char letter : fields.manufacturer) packed = (packed << 5) | (static_cast<unsigned>(letter - 'A' + 1) & 0x1f);
	block[8] = static_cast<uint8_t>(packed >> 8);
	block[9] = static_cast<uint8_t>(packed);
	block[10] = static_cast<uint8_t>(fields.productCode);
	block[11] = static_cast<uint8_t>(fields.productCode >> 8);
	for (int i = 0; i < 4; ++i) block[12 + i] = static_cast<uint8_t>(fields.serialNumber >> (8 * i));
	block[18] = 1;  // version 1.4
	block[19] = 4;
	for (int slot = 0; slot < 4; ++slot) {
		uint8_t* descriptor = &block[54 + 18 * slot];
		if (slot == 0) {
			// A detailed timing: its first two bytes (the pixel clock) are not zero.
			descriptor[0] = 0x02;
			descriptor[1] = 0x3a;
			continue;
		}
		std::string text;
		if (slot == fields.serialSlot && !fields.serialDescriptor.empty()) {
			descriptor[3] = 0xff;
			text = fields.serialDescriptor;
		} else {
			descriptor[3] = 0xfc;  // monitor name
			text = "Test Monitor";
		}
		for (size_t i = 0; i < 13; ++i) descriptor[5 + i] = i < text.size() ? text[i] : (i == text.size() ? 0x0a : 0x20);
	}
	uint8_t sum = 0;
	for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + block[i]);
	block[127] = static_cast<uint8_t>(0x100 - sum);
	return block;
}

}  // namespace ZlTest
