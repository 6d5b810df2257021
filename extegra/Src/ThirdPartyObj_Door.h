// A door of an external service as Extegra sees it: cached state and queued commands.
// Getters and control are callable from any thread and never wait for the plug-in.
#pragma once

#include <memory>
#include <string>

#include "Base/Function.h"
#include "Plinth/ErrorInfo.h"
#include "Protocol/ThirdPartyStructures.h"
#include "ThirdParty_Abstract/ThirdPartyDoor.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyObj_Door {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&)> Completion;

	virtual ~ThirdPartyObj_Door() {}

	// The plug-in's door object; empty in the base.
	virtual std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyDoor> getDoor() {
		return std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyDoor>();
	}
	virtual std::string getId() = 0;
	virtual bool isOpen() = 0;
	virtual bool getStatus() = 0;
	virtual std::string getName() = 0;
	// Queues the command; the completion (may be empty) gets its result on the job pool.
	virtual Public::Plinth::ErrorInfo control(const Protocol::ZLProtoThirdDoorControlInfo& command,
											  const Completion& completion) = 0;
	// One pass of supervision (automatic close, state poll, name refresh).
	virtual void onTick() = 0;
};

}  // namespace Extegra
}  // namespace Zelmora
