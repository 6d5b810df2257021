// Server-system interface: walls, their matrices and virtual screens. Every
// operation is a request to the server. The synchronous ones block the caller for
// at most the system's request time-out (kvoSystem::setRequestTimeoutMs) and give a
// failure when no answer came; the asynchronous ones call back exactly once, on an
// SDK thread, with the user data passed back, also when they fail at once.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Function.h"
#include "KvoSDK/KvoUserdata.h"
#include "Plinth/ErrorInfo.h"
#include "Protocol/MuralonStructures.h"

namespace Zelmora {
namespace Kvo {

class ISystemMuralonManager {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&,
											  const Protocol::ZLProtoMuralonDetails&, KvoUserdata*)>
		DetailsCallback;
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&, const Protocol::ZLProtoMuralonDetail&,
											  KvoUserdata*)>
		DetailCallback;
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&,
											  const Protocol::ZLProtoVirtualScreenInfo&,
											  const Protocol::ZLProtoMuralonDetailInfo&, KvoUserdata*)>
		VirtualScreenCallback;
	typedef Public::Plinth::Function<void (*)(KvoUserdata*)> ChangedCallback;

	virtual ~ISystemMuralonManager() {}

	// Every wall of the server with its details.
	virtual Public::Plinth::ErrorInfo getMuralonDetails(Protocol::ZLProtoMuralonDetails& details) = 0;
	virtual Public::Plinth::ErrorInfo asyncGetMuralonDetails(const DetailsCallback& callback, KvoUserdata* userdata,
															 uint32_t timeoutMs) = 0;
	// Runs callback, on an SDK thread, each time the server announces that wall
	// details changed; an empty callback stops it. Replaces an earlier callback.
	virtual Public::Plinth::ErrorInfo setMuralonChangedCallback(const ChangedCallback& callback,
																KvoUserdata* userdata) = 0;
	virtual Public::Plinth::ErrorInfo asyncGetMuralonDetail(const std::string& wallId, const DetailCallback& callback,
															KvoUserdata* userdata, uint32_t timeoutMs) = 0;
	// One wall with its matrices and screens.
	virtual Public::Plinth::ErrorInfo getMuralonDetail(const std::string& wallId,
													   Protocol::ZLProtoMuralonDetail& detail) = 0;
	// The virtual screens of one wall.
	virtual Public::Plinth::ErrorInfo getVirtualScreens(const std::string& wallId,
														Protocol::ZLProtoMuralonVirtualScreens& screens) = 0;
	virtual Public::Plinth::ErrorInfo asyncGetVirtualScreen(const std::string& screenId,
															const VirtualScreenCallback& callback, KvoUserdata* userdata,
															uint32_t timeoutMs) = 0;
	// A virtual screen by its id, with the record of the wall it belongs to.
	virtual Public::Plinth::ErrorInfo getVirtualScreen(const std::string& screenId,
													   Protocol::ZLProtoVirtualScreenInfo& screen,
													   Protocol::ZLProtoMuralonDetailInfo& wall) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
