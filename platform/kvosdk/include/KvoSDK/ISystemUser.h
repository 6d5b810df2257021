// Server-system interface: the user session. login calls back exactly once, on an
// SDK thread, with the user data passed back. The password is sent to the server
// only; the SDK neither logs nor stores it.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Function.h"
#include "KvoSDK/KvoUserdata.h"
#include "Plinth/ErrorInfo.h"
#include "Protocol/MuralonStructures.h"

namespace Zelmora {
namespace Kvo {

class ISystemUser {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&, const Protocol::ZLProtoLoginResponse&,
											  KvoUserdata*)>
		LoginCallback;

	virtual ~ISystemUser() {}

	// Logs userName in; text and openType travel with the request for the server.
	virtual Public::Plinth::ErrorInfo login(const std::string& userName, const std::string& password,
											const std::string& text, int32_t openType, const LoginCallback& callback,
											KvoUserdata* userdata, uint32_t timeoutMs) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
