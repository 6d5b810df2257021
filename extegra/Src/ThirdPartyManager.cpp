/*
 * Creates the job pool and the loader on first use, wraps the loaded factories in adapters and
 * looks an adapter up by the record's type when a service is wanted.
 */
#include "ThirdPartyManager.h"

#include "Plinth/File.h"
#include "Plinth/StringEx.h"

namespace Zelmora {
namespace Extegra {

ThirdPartyManager::~ThirdPartyManager() { factories_.clear(); }

bool ThirdPartyManager::load(const std::string& name) {
	return loadFrom(Public::Plinth::File::getExcutableFileFullPath(), name);
}

bool ThirdPartyManager::loadFrom(const std::string& directory, const std::string& name) {
	if (!pool_)
		pool_ = std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(poolThreads), poolPriority);
	if (!loader_) loader_ = std::make_shared<ThirdPartyLoader>();
	// A failure is already logged by the loader; the return value below tells only whether it
	// holds an entry.
	loader_->load(directory, name);
	for (const ThirdPartyLoader::FactoryMap::value_type& entry : loader_->getFactories()) {
		std::shared_ptr<ThirdPartyObj_DLL_Factory> adapter = std::make_shared<ThirdPartyObj_DLL_Factory>(pool_, entry.second);
		// Adapters of other names are dropped here, so their types find nothing in create.
		if (Public::Plinth::StringEx::iequals(entry.first, "Extegra_Tarn")) factories_[tarnServiceType] = adapter;
	}
	return !loader_->empty();
}

std::shared_ptr<ThirdPartyObj_Service> ThirdPartyManager::create(const Protocol::ZLProtoThirdPartyServiceInfo& info,
																bool provisional) {
	auto found = factories_.find(info.type);
	if (found == factories_.end()) return std::shared_ptr<ThirdPartyObj_Service>();
	return found->second->create(info, provisional);
}

}  // namespace Extegra
}  // namespace Zelmora
