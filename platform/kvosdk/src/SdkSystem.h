// The SDK's concrete server system over one connection client.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KvoSDK/kvoSystem.h"
#include "SdkCore.h"
#include "ZLMQ/ZLMQConnectionClient.h"

namespace Zelmora {
namespace Kvo {

// A system counts as closed once close() has emptied client_, and it cannot be reopened, as no
// method sets that field again. mutex_ guards the fields declared after it, while core_ is set by
// the constructor and then only read. Asynchronous results do not depend on this object still
// existing when the answer comes.
class SdkSystem final : public kvoSystem {
public:
	// Stores its arguments without subscribing; open() does that.
	SdkSystem(const std::shared_ptr<SdkCore>& core, const std::shared_ptr<MQ::ZLMQConnectionClient>& client);
	~SdkSystem() override;

	// Subscribes the change announcements; called once after construction.
	void open();

	// ISystemRecordNotify
	void onRecordChanged(const std::string& cameraId) override;

	// ISystemResource
	Public::Plinth::ErrorInfo getViewInfo(const std::string& id, Protocol::ZLProtoViewInfo& view) override;
	Public::Plinth::ErrorInfo getTourPlanInfo(const std::string& id, Protocol::ZLProtoTourPlanInfo& plan) override;
	Public::Plinth::ErrorInfo submitTourPlan(const Protocol::ZLProtoTourPlanInfo& plan, const TourPlanCallback& callback,
											 KvoUserdata* userdata, uint32_t timeoutMs) override;

	// ISystemUser
	Public::Plinth::ErrorInfo login(const std::string& userName, const std::string& password, const std::string& text,
									int32_t openType, const LoginCallback& callback, KvoUserdata* userdata,
									uint32_t timeoutMs) override;

	// ISystemManager
	Public::Plinth::ErrorInfo getMQConnectionClient(std::shared_ptr<MQ::ZLMQConnectionClient>& client) override;
	Public::Plinth::ErrorInfo getDispatcher(std::shared_ptr<MQ::ZLDispatcher>& dispatcher) override;

	// ISystemMuralonManager
	Public::Plinth::ErrorInfo getMuralonDetails(Protocol::ZLProtoMuralonDetails& details) override;
	Public::Plinth::ErrorInfo asyncGetMuralonDetails(const DetailsCallback& callback, KvoUserdata* userdata,
													 uint32_t timeoutMs) override;
	// Holds one callback: a new registration replaces the previous one. Fails after close().
	Public::Plinth::ErrorInfo setMuralonChangedCallback(const ChangedCallback& callback, KvoUserdata* userdata) override;
	Public::Plinth::ErrorInfo asyncGetMuralonDetail(const std::string& wallId, const DetailCallback& callback,
													KvoUserdata* userdata, uint32_t timeoutMs) override;
	Public::Plinth::ErrorInfo getMuralonDetail(const std::string& wallId, Protocol::ZLProtoMuralonDetail& detail) override;
	Public::Plinth::ErrorInfo getVirtualScreens(const std::string& wallId,
												Protocol::ZLProtoMuralonVirtualScreens& screens) override;
	// Makes two requests in turn that share timeoutMs, the second getting what the first has left
	// over.
	Public::Plinth::ErrorInfo asyncGetVirtualScreen(const std::string& screenId, const VirtualScreenCallback& callback,
													KvoUserdata* userdata, uint32_t timeoutMs) override;
	Public::Plinth::ErrorInfo getVirtualScreen(const std::string& screenId, Protocol::ZLProtoVirtualScreenInfo& screen,
											   Protocol::ZLProtoMuralonDetailInfo& wall) override;

	// kvoSystem
	Public::Plinth::ErrorInfo close() override;
	// Applies to the blocking requests, which take no time-out of their own. They read it when
	// they start, so a change does not affect one already waiting.
	void setRequestTimeoutMs(uint32_t timeoutMs) override;
	uint32_t requestTimeoutMs() const override;

private:
	// Null once the system is closed.
	std::shared_ptr<MQ::ZLMQConnectionClient> currentClient() const;
	std::shared_ptr<MQ::Message> onMuralonChanged(const std::shared_ptr<MQ::Message>& request);
	template <class T>
	Public::Plinth::ErrorInfo fetch(const char* topic, const Protocol::ZLPacket* body, T& out);
	template <class T, class Callback>
	Public::Plinth::ErrorInfo fetchAsync(const char* topic, const Protocol::ZLPacket* body, const Callback& callback,
										 KvoUserdata* userdata, uint32_t timeoutMs);

	// Shared ownership keeps the core alive while this system exists, even after the last SDK
	// handle is released.
	std::shared_ptr<SdkCore> core_;
	// Mutable so that the const getters can lock it.
	mutable std::mutex mutex_;
	std::shared_ptr<MQ::ZLMQConnectionClient> client_;
	// Lets close() skip unsubscribing when open() has not subscribed.
	bool subscribed_ = false;
	// Milliseconds for a blocking request until setRequestTimeoutMs changes it.
	uint32_t timeoutMs_ = 5000;
	ChangedCallback changedCallback_;
	// Handed back to the callback as given; this class neither reads through it nor frees it.
	KvoUserdata* changedUserdata_ = nullptr;
};

}  // namespace Kvo
}  // namespace Zelmora
