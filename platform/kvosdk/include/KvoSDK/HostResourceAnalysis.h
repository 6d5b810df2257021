// Resource use of a server host, kept by the SDK behind a handle.
// Copies share the handle; the SDK creates these records, the wall client never does.
#pragma once

#include <cstdint>
#include <string>

namespace Zelmora {
namespace Kvo {

class HostResourceAnalysis {
public:
	HostResourceAnalysis();
	HostResourceAnalysis(const HostResourceAnalysis& other) : handle(other.handle) {}
	HostResourceAnalysis& operator=(const HostResourceAnalysis& other) {
		handle = other.handle;
		return *this;
	}
	~HostResourceAnalysis();

private:
	uint32_t handle;
};

}  // namespace Kvo
}  // namespace Zelmora
