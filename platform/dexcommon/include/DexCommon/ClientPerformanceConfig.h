// Basic object "ClientPerformanceConfig". The wall client calls none of its
// operations; it is registered so that the set of basic objects is complete.
#pragma once

#include "DexCommon/IObject.h"

class ClientPerformanceConfig : public IObject {
public:
	ClientPerformanceConfig() {}
	~ClientPerformanceConfig() override {}
};
