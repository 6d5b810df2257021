/*
 * Gives out the record as a copy made under the mutex, and the provisional flag without locking.
 */
#include "ThirdPartyObj_Service.h"

#include "Base/Guard.h"

namespace Zelmora {
namespace Extegra {

Protocol::ZLProtoThirdPartyServiceInfo ThirdPartyObj_Service::getInfo() {
	Public::Plinth::Guard guard(&mutex_);
	return info_;
}

bool ThirdPartyObj_Service::isProvisional() { return provisional_.load(); }

}  // namespace Extegra
}  // namespace Zelmora
