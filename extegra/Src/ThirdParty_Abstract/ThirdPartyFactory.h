// The object an integration plug-in's C export "createThirdPartyFactory" returns
// (new, owned by Extegra, deleted through the virtual destructor). create is called
// from Extegra's request threads.
#pragma once

#include <cstdint>
#include <memory>

#include "ThirdParty_Abstract/ThirdPartyExport.h"
#include "ThirdParty_Abstract/ThirdPartyService.h"

namespace Kvo {
namespace ThirdParty_Abstract {

class THIRDPARTY_API ThirdPartyFactory {
public:
	virtual ~ThirdPartyFactory() {}
	// A new service of that type; empty when the plug-in cannot serve the type.
	virtual std::shared_ptr<ThirdPartyService> create(int32_t serviceType) = 0;
};

// The creator's type and export name.
typedef ThirdPartyFactory* (*CreateThirdPartyFactory)();
const char createThirdPartyFactoryName[] = "createThirdPartyFactory";

}  // namespace ThirdParty_Abstract
}  // namespace Kvo
