// The product's OEM record.
#pragma once

#include "Base/OEMDefine.h"

namespace Public {
namespace Plinth {

class OEMInfo {
public:
	// Read on each call, from any thread, out of "oem.ini" beside the executable (or the file
	// ZL_OEM_FILE names): "productName = ..." and "serverPort = ..." lines. Missing values give
	// "Zelmora" and 8092; a bad one (port outside 1..65535, name unfit for paths) is logged and ignored.
	// A file over 64 KiB is not read: all defaults.
	static OEMDefine getOemInfo();
};

}  // namespace Plinth
}  // namespace Public
