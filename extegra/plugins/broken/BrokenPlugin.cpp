// A plug-in library that lacks the creator export, for the loader's tests.
#include "ThirdParty_Abstract/ThirdPartyExport.h"

THIRDPARTY_EXPORT int brokenPluginVersion() { return 1; }
