/*
 * Registers the client library's basic objects under the keys by which other code looks them up,
 * and opens the client's settings file.
 */
#include "Muralon/ClientBasics.h"

#include <QString>

#include "DexCommon/ClientConfig.h"
#include "DexCommon/ClientDataBase.h"
#include "DexCommon/ClientPerformanceConfig.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/ObjectManager.h"
#include "DexCommon/PluginModule.h"
#include "DexCommon/ServiceManager.h"

namespace Zelmora {
namespace Muralon {

const char* const languageSettingKey = "/setting/language";

namespace {

// Ownership depends on the answer: an accepted object is left to the manager, a refused one is
// deleted here.
void addBasic(const char* key, IObject* object) {
	if (!ObjectManager::instance()->addBasicObject(QString::fromLatin1(key), object)) delete object;
}

}  // namespace

void initClientBasics() {
	addBasic("ClientDataBase", new ClientDataBase());
	addBasic("ClientConfig", new ClientConfig());
	addBasic("ClientPerformanceConfig", new ClientPerformanceConfig());
	addBasic("GeneralLanguage", new GeneralLanguage());
	addBasic("ServiceManager", new ServiceManager(nullptr));
	addBasic("PluginModule", new PluginModule());
	// Runs last, so all six objects are registered before any initialisation starts.
	ObjectManager::instance()->initBasics();
}

std::shared_ptr<QSettings> clientSettings() {
	return std::make_shared<QSettings>(ClientConfig::getClientOutputPath() + "/config.ini", QSettings::IniFormat);
}

}  // namespace Muralon
}  // namespace Zelmora
