// The Tarn fixture's factory: services of type 2 over the sites file named by
// $ZL_TARN_SITES_FILE (no sites when it is not set).
#pragma once

#include <memory>

#include "TarnSites.h"
#include "ThirdParty_Abstract/ThirdPartyFactory.h"

namespace Tarn {

class TarnFactory : public Kvo::ThirdParty_Abstract::ThirdPartyFactory {
public:
	static constexpr int32_t serviceType = 2;

	explicit TarnFactory(const std::shared_ptr<TarnSites>& sites) : sites_(sites) {}
	std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyService> create(int32_t type) override;

private:
	std::shared_ptr<TarnSites> sites_;
};

}  // namespace Tarn
