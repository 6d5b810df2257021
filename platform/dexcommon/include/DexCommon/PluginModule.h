// Basic object "PluginModule". The wall client loads no client plug-ins; it is
// registered so that the set of basic objects is complete.
#pragma once

#include "DexCommon/IObject.h"

class PluginModule : public IObject {
public:
	PluginModule() {}
	~PluginModule() override {}
};
