// Basic object "ClientCommFun": shared helpers of the client programs.
#pragma once

#include <QString>

#include "DexCommon/IObject.h"

class ClientCommFun : public IObject {
public:
	ClientCommFun() {}
	~ClientCommFun() override {}

	// Folder under which installed client versions are kept, one sub-folder per
	// version: "versions" in the client output path, without trailing separator.
	QString newestClientPath() const;
};
