// The client SDK of one message-queue identity (role and name): its queue client,
// the server systems it opens, the systems' server lists and the version check.
// The object is one handle; copies share the SDK behind it, which lives until the
// last copy goes. Callable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Base/AppVersion.h"
#include "Base/Function.h"
#include "KvoSDK/KvoUserdata.h"
#include "KvoSDK/kvoSystem.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Version.h"
#include "Protocol/ZLServerInfo.h"
#include "ZLMQ/ZLMQDefine.h"

namespace Zelmora {
namespace MQ {
class ZLMQClient;
class ZLMQConnectionClient;
}  // namespace MQ

namespace Kvo {

using MQ::KvoProtoZLMQRoleType;

struct KvoSDKConfigure {
	std::string directory;  // the SDK's folder (created when missing); nothing secret is written there
	Public::Plinth::AppVersion version = Public::Plinth::AppVersion(std::string(), 1, 5, 0, 0, std::string(), std::string());
};

class kvoSDK {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&, KvoUserdata*)> CompatibleCallback;

	// Result code of an incompatible version.
	static constexpr int versionIncompatible = -426;

	kvoSDK(const KvoSDKConfigure& configure, KvoProtoZLMQRoleType role, const std::string& name);
	~kvoSDK();
	kvoSDK(const kvoSDK& other) : handle(other.handle) { retain(handle); }
	kvoSDK& operator=(const kvoSDK& other) {
		if (handle != other.handle) {
			retain(other.handle);
			release(handle);
			handle = other.handle;
		}
		return *this;
	}

	// The SDK's queue client; never null.
	std::shared_ptr<MQ::ZLMQClient> getMQClient() const;

	// The system over connection (a started or starting connection client); null
	// for a null connection. openMask is accepted and not used.
	std::shared_ptr<kvoSystem> openSystemByMQClient(const std::shared_ptr<MQ::ZLMQConnectionClient>& connection,
													uint32_t openMask);

	// The servers of systemId from the systems file ("address:port" keys), the first
	// of them completed with the server's own answer (version, addresses, port,
	// selected flag) once one came. Never blocks: asking the server happens in the
	// background, again at most every few seconds. Empty for an unknown system.
	std::map<std::string, ZLServerInfo> getSystemServerList(const std::string& systemId);

	// Asks the server whose broker is at address:port whether version is compatible.
	// callback runs exactly once on an SDK thread with userdata: code 0 compatible,
	// versionIncompatible, or another failure when no answer came within timeoutMs.
	// Returns code 0 (the answer comes through the callback only).
	Public::Plinth::ErrorInfo checkVersionCompatibleByServer(const std::string& address, uint32_t port,
															 const Public::Plinth::Version& version,
															 const CompatibleCallback& callback, KvoUserdata* userdata,
															 uint32_t timeoutMs);

private:
	static void retain(uint32_t handle);
	static void release(uint32_t handle);

	uint32_t handle;
};

}  // namespace Kvo
}  // namespace Zelmora
