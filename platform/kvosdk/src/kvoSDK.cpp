/*
 * Maps the number held in a kvoSDK object to a reference-counted SdkCore in one shared registry.
 * The constructor enters a core with count 1, retain and release move the count, and the other
 * methods look the core up and work on their own shared pointer outside the registry's lock. A
 * handle that is no longer registered gives a null, empty or error result.
 */
#include "KvoSDK/kvoSDK.h"

#include <map>
#include <mutex>

#include "SdkCore.h"
#include "SdkSystem.h"

using Public::Plinth::ErrorInfo;

namespace Zelmora {
namespace Kvo {

namespace {

// The SDK instances behind the handles, with the number of kvoSDK copies of each.
struct Registry {
	std::mutex mutex;
	std::map<uint32_t, std::pair<std::shared_ptr<SdkCore>, uint32_t>> cores;
	// The next handle to try. After 4294967295 it wraps to 0, which the constructor skips, as it
	// does numbers still in use.
	uint32_t next = 1;
};

Registry& registry() {
	// Never destroyed: kvoSDK objects may outlive static destruction order.
	static Registry* instance = new Registry();
	return *instance;
}

std::shared_ptr<SdkCore> coreOf(uint32_t handle) {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	auto found = r.cores.find(handle);
	return found == r.cores.end() ? nullptr : found->second.first;
}

}  // namespace

kvoSDK::kvoSDK(const KvoSDKConfigure& configure, KvoProtoZLMQRoleType role, const std::string& name) : handle(0) {
	// Built before the lock is taken, so other handles are not held up meanwhile.
	std::shared_ptr<SdkCore> core = std::make_shared<SdkCore>(configure, role, name);
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	while (r.next == 0 || r.cores.count(r.next) != 0) ++r.next;
	handle = r.next++;
	r.cores[handle] = std::make_pair(core, 1u);
}

kvoSDK::~kvoSDK() { release(handle); }

void kvoSDK::retain(uint32_t handle) {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	auto found = r.cores.find(handle);
	if (found != r.cores.end()) ++found->second.second;
}

// With a count of 2 the first call leaves 1 and returns; the second reaches 0 and removes the
// entry. An unknown handle is ignored.
void kvoSDK::release(uint32_t handle) {
	std::shared_ptr<SdkCore> last;
	{
		Registry& r = registry();
		std::lock_guard<std::mutex> lock(r.mutex);
		auto found = r.cores.find(handle);
		if (found == r.cores.end()) return;
		if (--found->second.second > 0) return;
		// This second reference keeps erase from destroying the core while the lock is held.
		last = found->second.first;
		r.cores.erase(found);
	}
	// The SDK goes outside the registry's lock; systems still open keep it alive.
	last.reset();
}

std::shared_ptr<MQ::ZLMQClient> kvoSDK::getMQClient() const {
	std::shared_ptr<SdkCore> core = coreOf(handle);
	return core ? core->client() : nullptr;
}

std::shared_ptr<kvoSystem> kvoSDK::openSystemByMQClient(const std::shared_ptr<MQ::ZLMQConnectionClient>& connection,
														 uint32_t) {
	std::shared_ptr<SdkCore> core = coreOf(handle);
	if (!core || !connection) return nullptr;
	std::shared_ptr<SdkSystem> system = std::make_shared<SdkSystem>(core, connection);
	system->open();
	return system;
}

std::map<std::string, ZLServerInfo> kvoSDK::getSystemServerList(const std::string& systemId) {
	std::shared_ptr<SdkCore> core = coreOf(handle);
	if (!core) return std::map<std::string, ZLServerInfo>();
	return core->serverList(systemId);
}

ErrorInfo kvoSDK::checkVersionCompatibleByServer(const std::string& address, uint32_t port,
												 const Public::Plinth::Version& version,
												 const CompatibleCallback& callback, KvoUserdata* userdata,
												 uint32_t timeoutMs) {
	std::shared_ptr<SdkCore> core = coreOf(handle);
	// Here callback is not called; the returned error is the sole report.
	if (!core) return ErrorInfo(-1, "the SDK is released");
	core->checkVersion(address, port, version, callback, userdata, timeoutMs);
	return ErrorInfo();
}

}  // namespace Kvo
}  // namespace Zelmora
