// Server-system interface: saved views and tour plans. Synchronous operations block
// for at most the system's request time-out; submitTourPlan calls back exactly once,
// on an SDK thread, with the user data passed back.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Function.h"
#include "KvoSDK/KvoUserdata.h"
#include "Plinth/ErrorInfo.h"
#include "Protocol/LayoutStructures.h"

namespace Zelmora {
namespace Kvo {

class ISystemResource {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&, const Protocol::ZLProtoTourPlanInfo&,
											  KvoUserdata*)>
		TourPlanCallback;

	virtual ~ISystemResource() {}

	virtual Public::Plinth::ErrorInfo getViewInfo(const std::string& id, Protocol::ZLProtoViewInfo& view) = 0;
	virtual Public::Plinth::ErrorInfo getTourPlanInfo(const std::string& id, Protocol::ZLProtoTourPlanInfo& plan) = 0;
	// Hands a started tour plan to the server; the callback gets the server's copy.
	virtual Public::Plinth::ErrorInfo submitTourPlan(const Protocol::ZLProtoTourPlanInfo& plan,
													 const TourPlanCallback& callback, KvoUserdata* userdata,
													 uint32_t timeoutMs) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
