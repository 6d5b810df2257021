// A filter that sees a message before (or instead of) its command.
#pragma once

#include <memory>

#include "KvoSDK/KvoCommand.h"
#include "KvoSDK/KvoMessage.h"
#include "KvoSDK/KvoUserdata.h"

namespace Zelmora {
namespace Kvo {

class KvoCommandFilterObject {
public:
	virtual ~KvoCommandFilterObject() {}
	virtual void filterMessage(const std::shared_ptr<KvoCommand>& command, const std::shared_ptr<KvoMessage>& message,
							   KvoUserdata* userdata) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
