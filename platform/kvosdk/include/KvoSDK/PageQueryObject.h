// Callback interface of the SDK's paged queries.
#pragma once

#include <cstdint>

namespace Zelmora {
namespace Kvo {

class PageQueryObject {
public:
	PageQueryObject() {}
	PageQueryObject(const PageQueryObject&) {}
	PageQueryObject& operator=(const PageQueryObject&) { return *this; }
	virtual ~PageQueryObject() {}

	// Number of pages of the result.
	virtual uint32_t pageCount() = 0;
	// Fetches one page (0-based); false when there is no such page.
	virtual bool queryPage(uint32_t page) = 0;
};

}  // namespace Kvo
}  // namespace Zelmora
