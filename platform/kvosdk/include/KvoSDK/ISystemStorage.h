// Server-system interface: storage, composed of the interfaces below.
#pragma once

#include "KvoSDK/ISystemRecord.h"
#include "KvoSDK/ISystemRecordNotify.h"

namespace Zelmora {
namespace Kvo {

class ISystemStorage : public ISystemRecord,
					  public ISystemRecordNotify {
public:
	virtual ~ISystemStorage() = 0;
};

inline ISystemStorage::~ISystemStorage() {}

}  // namespace Kvo
}  // namespace Zelmora
