// Empty record of the header contract; the library keeps its host resources elsewhere.
#pragma once

namespace Public {
namespace Plinth {

class HostResource {
public:
	HostResource() {}
	~HostResource() {}
};

}  // namespace Plinth
}  // namespace Public
