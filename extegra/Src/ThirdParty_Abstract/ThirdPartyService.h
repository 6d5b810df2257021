// One external service (a device or server) as an integration plug-in offers it. Calls
// come from Extegra's timer thread and plug-in job pool; the plug-in owns the object.
// A service with doors also implements ThirdPartyDoorService.
#pragma once

#include <cstdint>
#include <string>

#include "Plinth/ErrorInfo.h"
#include "ThirdParty_Abstract/ThirdPartyExport.h"

namespace Kvo {
namespace ThirdParty_Abstract {

class THIRDPARTY_API ThirdPartyService {
public:
	virtual ~ThirdPartyService() {}

	// Ends the session; not called by Extegra, which simply drops the object.
	virtual Public::Plinth::ErrorInfo logout() { return Public::Plinth::ErrorInfo(); }
	// False makes Extegra log in again.
	virtual bool isOnline() = 0;
	// Success means logged in.
	virtual Public::Plinth::ErrorInfo login(const std::string& address, int32_t port, const std::string& user,
											const std::string& password, uint32_t timeoutMs) = 0;
};

}  // namespace ThirdParty_Abstract
}  // namespace Kvo
