// Routes a message through the filter when one is set (a shared one wins over a plain
// pointer), else straight to its command. No operation takes the lock; setFilter must
// not run while a dispatch is under way. A plain-pointer filter is not owned.
#pragma once

#include <memory>

#include "KvoSDK/KvoCommand.h"
#include "KvoSDK/KvoCommandFilterObject.h"
#include "KvoSDK/KvoMessage.h"
#include "KvoSDK/KvoUserdata.h"
#include "Plinth/Mutex.h"

namespace Zelmora {
namespace Kvo {

class KvoCommandFilter {
public:
	KvoCommandFilter() {}
	virtual ~KvoCommandFilter() { sharedFilter_.reset(); }
	KvoCommandFilter(const KvoCommandFilter&) = delete;
	KvoCommandFilter& operator=(const KvoCommandFilter&) = delete;

	void setFilter(const std::shared_ptr<KvoCommandFilterObject>& filter) {
		sharedFilter_ = filter;
		filter_ = filter.get();
	}
	void setFilter(KvoCommandFilterObject* filter) { filter_ = filter; }

	void dispatcherMessage(const std::shared_ptr<KvoCommand>& command, const std::shared_ptr<KvoMessage>& message,
						   KvoUserdata* userdata) {
		std::shared_ptr<KvoCommandFilterObject> keep = sharedFilter_;
		KvoCommandFilterObject* target = keep ? keep.get() : filter_;
		if (target != nullptr) {
			target->filterMessage(command, message, userdata);
		} else if (command) {
			command->handleMessage(message);
		}
	}

private:
	Public::Plinth::Mutex mutex_;
	KvoCommandFilterObject* filter_ = nullptr;
	std::shared_ptr<KvoCommandFilterObject> sharedFilter_;
};

}  // namespace Kvo
}  // namespace Zelmora
