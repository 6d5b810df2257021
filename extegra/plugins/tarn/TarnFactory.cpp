/*
 * Makes a service over the shared sites for its one type; other types get an empty pointer.
 */
#include "TarnFactory.h"

#include "TarnService.h"

namespace Tarn {

std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyService> TarnFactory::create(int32_t type) {
	if (type != serviceType) return std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyService>();
	return std::make_shared<TarnService>(sites_);
}

}  // namespace Tarn
