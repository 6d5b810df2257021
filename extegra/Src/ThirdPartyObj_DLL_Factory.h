// The factory adapter around a plug-in's factory: service adapters whose jobs run on
// the plug-in job pool.
#pragma once

#include <memory>

#include "Plinth/Network/IOWorker.h"
#include "ThirdPartyObj_Factory.h"
#include "ThirdParty_Abstract/ThirdPartyFactory.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyObj_DLL_Factory : public ThirdPartyObj_Factory {
public:
	// nowMs: the clock handed to the adapters it makes (empty: the system's).
	ThirdPartyObj_DLL_Factory(const std::shared_ptr<Public::Network::IOWorker>& pool,
							  const std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyFactory>& factory,
							  const ThirdPartyObj_Service::NowMs& nowMs = ThirdPartyObj_Service::NowMs());
	~ThirdPartyObj_DLL_Factory() override;

	std::shared_ptr<ThirdPartyObj_Service> create(const Protocol::ZLProtoThirdPartyServiceInfo& info,
												  bool provisional) override;

private:
	std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyFactory> factory_;
	std::shared_ptr<Public::Network::IOWorker> pool_;
	ThirdPartyObj_Service::NowMs nowMs_;
};

}  // namespace Extegra
}  // namespace Zelmora
