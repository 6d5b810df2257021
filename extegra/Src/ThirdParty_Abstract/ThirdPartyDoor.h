// One door of an external service, as an integration plug-in offers it. Extegra calls
// getId from request threads and everything else from its plug-in job pool, one call
// per service at a time; the plug-in owns the object and hands it out by shared pointer.
#pragma once

#include <cstdint>
#include <string>

#include "Plinth/ErrorInfo.h"
#include "ThirdParty_Abstract/ThirdPartyExport.h"

namespace Kvo {
namespace ThirdParty_Abstract {

class THIRDPARTY_API ThirdPartyDoor {
public:
	virtual ~ThirdPartyDoor() {}

	// Whether openFor can keep this door open by itself; not asked by Extegra.
	virtual bool canOpenFor() { return false; }
	virtual std::string getId() = 0;
	// Writes the state flag and the open flag; the caller keeps what they hold afterwards.
	virtual Public::Plinth::ErrorInfo getStatus(bool* state, bool* open, uint32_t timeoutMs) = 0;
	virtual Public::Plinth::ErrorInfo getName(std::string& name, uint32_t timeoutMs) = 0;
	virtual Public::Plinth::ErrorInfo open(uint32_t timeoutMs) = 0;
	// Opens for keepOpenSeconds and closes by itself; code -2 when the plug-in cannot.
	virtual Public::Plinth::ErrorInfo openFor(uint32_t keepOpenSeconds, uint32_t mode) = 0;
	virtual Public::Plinth::ErrorInfo close(uint32_t timeoutMs) = 0;
};

}  // namespace ThirdParty_Abstract
}  // namespace Kvo
