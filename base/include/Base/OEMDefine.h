// The OEM record: the product's branding and the server's TCP port, as
// OEMInfo::getOemInfo returns it. Callers take it by value.
#pragma once

#include <cstdint>
#include <string>

struct OEMDefine {
	std::string oemName;
	// Prefix of the service, mapping, window and data-folder names.
	std::string productName;
	std::string companyName;
	std::string website;
	std::string copyright;
	// The server's TCP port.
	uint16_t serverPort = 0;
	uint16_t webPort = 0;
	uint8_t languageIndex = 0;
	std::string description;
	uint32_t oemCode = 0;
	std::string supportContact;
};
