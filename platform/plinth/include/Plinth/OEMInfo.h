// The product's OEM record.
#pragma once

#include "Base/OEMDefine.h"

namespace Public {
namespace Plinth {

class OEMInfo {
public:
	// Read afresh on each call from "oem.ini" beside the executable, or from the file
	// that ZL_OEM_FILE names. Lines "productName = ..." and "serverPort = ..." (keys
	// in any case; '#' and ';' start comments; [sections] are ignored). A missing
	// file or key gives the defaults, product name "Zelmora" and port 8092; a bad
	// value (a port outside 1..65535, a product name unfit for file and service
	// names) is logged and gives the default. Callable from any thread.
	static OEMDefine getOemInfo();
};

}  // namespace Plinth
}  // namespace Public
