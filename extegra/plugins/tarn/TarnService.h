// A service of the Tarn fixture: logs in to one site of the sites file and then
// offers its doors.
#pragma once

#include <memory>
#include <mutex>

#include "TarnDoor.h"
#include "TarnSites.h"
#include "ThirdParty_Abstract/ThirdPartyDoorService.h"
#include "ThirdParty_Abstract/ThirdPartyService.h"

namespace Tarn {

class TarnService : public Kvo::ThirdParty_Abstract::ThirdPartyService, public Kvo::ThirdParty_Abstract::ThirdPartyDoorService {
public:
	explicit TarnService(const std::shared_ptr<TarnSites>& sites) : sites_(sites) {}
	~TarnService() override;

	Public::Plinth::ErrorInfo logout() override;
	bool isOnline() override;
	Public::Plinth::ErrorInfo login(const std::string& address, int32_t port, const std::string& user,
									const std::string& password, uint32_t timeoutMs) override;
	DoorMap getDoors() override;

private:
	std::shared_ptr<TarnSites> sites_;
	std::mutex mutex_;
	std::shared_ptr<Site> site_;
	std::shared_ptr<Session> session_;
	DoorMap doors_;
};

}  // namespace Tarn
