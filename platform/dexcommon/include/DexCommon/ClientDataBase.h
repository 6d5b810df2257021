// Basic object "ClientDataBase": the client's data folder.
#pragma once

#include "DexCommon/IObject.h"

class ClientDataBase : public IObject {
public:
	ClientDataBase() {}
	~ClientDataBase() override {}

	// Makes sure the "db" folder of the client output path exists; true when it does.
	bool initUserDatabase();
};
