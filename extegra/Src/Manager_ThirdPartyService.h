// Keeps the external services the central server hands to this process and serves
// its four service topics (pool, update, query, delete). Handlers run on the message
// queue's worker threads; update answers come from the plug-in job pool after the
// login. Held by shared pointer; stop (or destruction) unsubscribes.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Base/Function.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Mutex.h"
#include "Plinth/Timer.h"
#include "Protocol/ThirdPartyStructures.h"
#include "ThirdPartyManager.h"
#include "ThirdPartyObj_Service.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/ZLMQConnectionClient.h"

namespace Zelmora {
namespace Extegra {

class Manager_ThirdPartyService {
public:
	static constexpr int errorUnparsedBody = -301;
	static constexpr int errorNoAdapter = -2;
	// An update whose id a later delete, or a pool without it, took away before the
	// update's login ended: it stores nothing.
	static constexpr int errorSuperseded = -1;
	// Finished update requests are let go at this pace.
	static constexpr uint32_t cleanupPeriodMs = 1000;

	struct ThirdPartyServiceInfo {
		Protocol::ZLProtoThirdPartyServiceInfo info;
		std::shared_ptr<ThirdPartyObj_Service> service;
	};

	// An update request waiting for its login.
	class TryLoginServer {
	public:
		typedef Public::Plinth::Function<std::shared_ptr<MQ::Message> (*)(const Public::Plinth::ErrorInfo&, TryLoginServer*)>
			Builder;

		Protocol::ZLProtoThirdPartyServiceInfo info;
		std::shared_ptr<ThirdPartyObj_Service> service;
		std::shared_ptr<MQ::Message> request;
		std::atomic<bool> finished{false};
		// Set, under the manager's mutex, by a delete or pool that came after this
		// request was accepted and took its id away.
		bool superseded = false;

		void setBuilder(const Builder& builder);
		// The login's end, on the job pool: answers the request.
		void onLoginFinished(const Public::Plinth::ErrorInfo& result);
		// The manager is going: no answer is built any more, and the adapter is let go.
		void detach();

	private:
		Public::Plinth::Mutex mutex_;
		Builder builder_;
	};

	Manager_ThirdPartyService() {}
	virtual ~Manager_ThirdPartyService();
	Manager_ThirdPartyService(const Manager_ThirdPartyService&) = delete;
	Manager_ThirdPartyService& operator=(const Manager_ThirdPartyService&) = delete;

	// Starts the clean-up timer and subscribes the topics. unused is not looked at.
	virtual Public::Plinth::ErrorInfo start(const std::shared_ptr<void>& unused,
											const std::shared_ptr<MQ::ZLMQConnectionClient>& client,
											const std::shared_ptr<ThirdPartyManager>& thirdPartyManager);
	// Stops the timer and unsubscribes; records stay until destruction.
	virtual Public::Plinth::ErrorInfo stop();

	// The adapter of the service id, or empty.
	std::shared_ptr<ThirdPartyObj_Service> findService(const std::string& id);
	// Update requests held: accepted and waiting for their login, or answered and not
	// yet let go by the clean-up timer.
	size_t pendingUpdates();

	std::shared_ptr<MQ::Message> onMQPoolServices(const std::shared_ptr<MQ::Message>& request);
	std::shared_ptr<MQ::Message> onMQUpdateService(const std::shared_ptr<MQ::Message>& request);
	std::shared_ptr<MQ::Message> onMQQueryServices(const std::shared_ptr<MQ::Message>& request);
	std::shared_ptr<MQ::Message> onMQDeleteService(const std::shared_ptr<MQ::Message>& request);

private:
	std::shared_ptr<MQ::Message> onLoginResult(const Public::Plinth::ErrorInfo& result, TryLoginServer* pending);
	void onTimerProc(unsigned long param);
	// Called with the mutex held: pending updates of that id lose to the caller.
	void supersedePendingLocked(const std::string& id);

	Public::Plinth::Mutex mutex_;
	std::shared_ptr<ThirdPartyManager> thirdPartyManager_;
	std::map<std::string, std::shared_ptr<ThirdPartyServiceInfo>> records_;
	std::shared_ptr<Public::Plinth::Timer> timer_;
	std::list<std::shared_ptr<TryLoginServer>> pending_;
	std::shared_ptr<MQ::ZLMQConnectionClient> client_;
};

}  // namespace Extegra
}  // namespace Zelmora
