// The OEM file of any content: the record always holds a product name fit for file,
// service and mapping names, and a usable port.
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "Plinth/OEMInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
	setenv("ZL_OEM_FILE", fuzzScratchPath().c_str(), 1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	writeFuzzScratch(data, size);
	OEMDefine record = Public::Plinth::OEMInfo::getOemInfo();
	const std::string& name = record.productName;
	FUZZ_CHECK(!name.empty() && name.size() <= 64 && name != "." && name != "..");
	for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '/' && c != '\\' && c != '"');
	FUZZ_CHECK(name.find_first_of(" \t") != 0 && name.find_last_of(" \t") != name.size() - 1);
	FUZZ_CHECK(record.serverPort != 0);
	return 0;
}
