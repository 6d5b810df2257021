// Fuzz harness of the EDID reader: any bytes, as a monitor or a client that sets the
// output property may send them. Refused input is fine; read input must give three
// capital letters, a short printable serial and an id of the documented shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/Edid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	Zelmora::Os::EdidIdentity identity;
	if (!Zelmora::Os::parseEdid(data, size, identity)) return 0;
	if (identity.manufacturer.size() != 3) std::abort();
	for (char letter : identity.manufacturer)
		if (letter < 'A' || letter > 'Z') std::abort();
	if (identity.serialText.size() > 13) std::abort();
	for (char c : identity.serialText)
		if (c < 0x20 || c >= 0x7f) std::abort();
	std::string id = Zelmora::Os::edidDeviceId(identity);
	if (id.compare(0, 8, "MONITOR\\") != 0 || id.size() < 8 + 3 + 4 + 2 || id[15] != '\\') std::abort();
	return 0;
}
