#include "ThirdPartyObj_DLL_Factory.h"

#include "Base/Guard.h"
#include "ThirdPartyObj_DLL_Service.h"

namespace Zelmora {
namespace Extegra {

using Public::Plinth::Guard;

ThirdPartyObj_DLL_Factory::ThirdPartyObj_DLL_Factory(
	const std::shared_ptr<Public::Network::IOWorker>& pool,
	const std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyFactory>& factory, const ThirdPartyObj_Service::NowMs& nowMs)
	: factory_(factory), pool_(pool), nowMs_(nowMs) {}

ThirdPartyObj_DLL_Factory::~ThirdPartyObj_DLL_Factory() { stopTimer(); }

std::shared_ptr<ThirdPartyObj_Service> ThirdPartyObj_DLL_Factory::create(const Protocol::ZLProtoThirdPartyServiceInfo& info,
																		 bool provisional) {
	Guard guard(&mutex_);
	std::shared_ptr<ThirdPartyObj_Service> adapter;
	auto known = services_.find(info.id);
	if (known != services_.end()) adapter = known->second.lock();
	if (!adapter) {
		std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyService> service = factory_ ? factory_->create(info.type) : nullptr;
		if (!service) return std::shared_ptr<ThirdPartyObj_Service>();
		adapter = std::make_shared<ThirdPartyObj_DLL_Service>(pool_, info, service, provisional, nowMs_);
		services_[info.id] = adapter;
	}
	// A live adapter keeps its record: an update's record replaces it only when that
	// update's login succeeds, and a pool hands its record over itself.
	return adapter;
}

}  // namespace Extegra
}  // namespace Zelmora
