// The plug-in's one export. A sites file that cannot be read makes no factory, so
// Extegra refuses to start rather than serve a system it does not know.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TarnFactory.h"
#include "ThirdParty_Abstract/ThirdPartyExport.h"

THIRDPARTY_EXPORT Kvo::ThirdParty_Abstract::ThirdPartyFactory* createThirdPartyFactory() {
	std::shared_ptr<Tarn::TarnSites> sites = std::make_shared<Tarn::TarnSites>();
	const char* path = std::getenv("ZL_TARN_SITES_FILE");
	if (path != nullptr && *path != '\0') {
		std::string error;
		if (!sites->load(path, error)) {
			std::fprintf(stderr, "Extegra_Tarn: sites file refused: %s\n", error.c_str());
			return nullptr;
		}
	}
	return new Tarn::TarnFactory(sites);
}
