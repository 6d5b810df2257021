// The doors of an external service. Extegra reaches it by a dynamic cast from the
// ThirdPartyService and calls getDoors on its timer thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ThirdParty_Abstract/ThirdPartyDoor.h"
#include "ThirdParty_Abstract/ThirdPartyExport.h"

namespace Kvo {
namespace ThirdParty_Abstract {

class THIRDPARTY_API ThirdPartyDoorService {
public:
	typedef std::map<std::string, std::shared_ptr<ThirdPartyDoor>> DoorMap;

	virtual ~ThirdPartyDoorService() {}

	// Lookups for the plug-in's own use; Extegra does not call them.
	virtual size_t getDoorCount() { return getDoors().size(); }
	virtual std::shared_ptr<ThirdPartyDoor> findDoor(const std::string& doorId) {
		DoorMap doors = getDoors();
		DoorMap::const_iterator found = doors.find(doorId);
		return found == doors.end() ? std::shared_ptr<ThirdPartyDoor>() : found->second;
	}
	virtual bool hasDoor(const std::string& doorId) { return findDoor(doorId) != nullptr; }
	virtual std::string getDoorName(const std::string& doorId) {
		std::string name;
		if (std::shared_ptr<ThirdPartyDoor> door = findDoor(doorId)) door->getName(name, 0);
		return name;
	}
	// The doors by id; the same object for a door as long as it is the same door.
	virtual DoorMap getDoors() = 0;
};

}  // namespace ThirdParty_Abstract
}  // namespace Kvo
