// The loaded plug-in, its job pool and its factory adapter under service type 2 (only
// for the plug-in name "Extegra_Tarn", in any case). load runs once on the main thread
// before any request; create is callable from any thread afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Plinth/Network/IOWorker.h"
#include "Protocol/ThirdPartyStructures.h"
#include "ThirdPartyLoader.h"
#include "ThirdPartyObj_DLL_Factory.h"
#include "ThirdPartyObj_Service.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyManager {
public:
	static constexpr int32_t tarnServiceType = 2;
	static constexpr uint32_t poolThreads = 4;
	static constexpr int poolPriority = 64;

	ThirdPartyManager() {}
	~ThirdPartyManager();
	ThirdPartyManager(const ThirdPartyManager&) = delete;
	ThirdPartyManager& operator=(const ThirdPartyManager&) = delete;

	// Loads the plug-in from the folder named after it beside the executable. False when
	// no plug-in was loaded.
	bool load(const std::string& name);
	// The same from another directory.
	bool loadFrom(const std::string& directory, const std::string& name);

	// The adapter for the record, made by the factory of the record's type; empty when
	// there is no such factory or it could make none.
	std::shared_ptr<ThirdPartyObj_Service> create(const Protocol::ZLProtoThirdPartyServiceInfo& info, bool provisional);

private:
	// Destroyed in reverse: the factory adapters, then the pool, then the loader.
	std::shared_ptr<ThirdPartyLoader> loader_;
	std::shared_ptr<Public::Network::IOWorker> pool_;
	std::map<int32_t, std::shared_ptr<ThirdPartyObj_DLL_Factory>> factories_;
};

}  // namespace Extegra
}  // namespace Zelmora
