// Base of library objects handed out by raw pointer and given back for release.
#pragma once

namespace Public {
namespace Plinth {

class IResource {
public:
	virtual ~IResource() {}

	// Destroys object, which must be an IResource made with new, through its virtual
	// destructor; null is ignored.
	static void realse(void* object) { delete static_cast<IResource*>(object); }
};

}  // namespace Plinth
}  // namespace Public
