/*
 * Combines the server list that ZLSystem knows with what a server reports about itself, and checks
 * a version against a single server. serverList does not wait for an answer: it keeps one probe
 * per system id, sends a request at intervals and merges the answer stored by an earlier one.
 * checkVersion waits on a thread of its own and hands the outcome to the callback queue. Callers
 * and request callbacks share the probes, so mutex_ guards them.
 */
#include "SdkCore.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <filesystem>

#include "Base/SystemTime.h"
#include "KvoSDK/KvoSdkTopics.h"
#include "Protocol/MuralonStructures.h"
#include "SdkRequest.h"

using Public::Plinth::ErrorInfo;
using Public::Plinth::Time;

namespace Zelmora {
namespace Kvo {

namespace {

// How often the SDK asks a server for its own record, and how long it waits.
const uint64_t serverInfoPeriodMs = 3000;
const uint32_t serverInfoTimeoutMs = 5000;
const uint32_t workerThreads = 4;

}  // namespace

SdkCore::SdkCore(const KvoSDKConfigure& configure, KvoProtoZLMQRoleType role, const std::string& name)
	: name_(name),
	  worker_(std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(workerThreads))),
	  system_(std::make_shared<MQ::ZLSystem>(worker_, role, name)),
	  client_(std::make_shared<MQ::ZLMQClient>(worker_, system_)) {
	if (!configure.directory.empty()) {
		std::error_code ignored;
		std::filesystem::create_directories(configure.directory, ignored);
	}
}

SdkCore::~SdkCore() {
	std::map<std::string, std::shared_ptr<ServerProbe>> probes;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		probes.swap(probes_);
	}
	for (auto& probe : probes) probe.second->client->stop();
	callbacks_.stop();
}

std::map<std::string, ZLServerInfo> SdkCore::serverList(const std::string& systemId) {
	std::map<std::string, ZLServerInfo> result;
	MQ::ZLSystem::ServerList servers;
	// An error gives an empty list, and no probe is created for it.
	if (system_->getSystemServers(systemId, servers)) return result;
	for (const auto& server : servers) {
		if (server.second) result[server.first] = *server.second;
	}
	if (result.empty()) return result;

	std::shared_ptr<ServerProbe> probe;
	bool ask = false;
	std::shared_ptr<ZLServerInfo> answer;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		std::shared_ptr<ServerProbe>& slot = probes_[systemId];
		if (!slot) {
			slot = std::make_shared<ServerProbe>();
			slot->client = client_->createConnectionClient(MQ::ConnectionType_Message);
			slot->client->startBySystemId(systemId);
		}
		probe = slot;
		uint64_t now = Time::getCurrentMilliSecond();
		// One request at a time per system, with at least 3000 ms between starts: after an ask at
		// 10000, a call at 12999 sends nothing, and one at 13000 asks again if the first has
		// finished.
		if (!probe->asking && (probe->lastAskMs == 0 || now - probe->lastAskMs >= serverInfoPeriodMs)) {
			probe->asking = true;
			probe->lastAskMs = now;
			ask = true;
		}
		// Taken before the new request goes out, so the first call for a system returns the plain
		// list and a later call shows the answer.
		answer = probe->answer;
	}
	if (ask) {
		// Sent after mutex_ is released, because the callback locks it too. The weak pointer lets
		// the core be destroyed while a request is pending.
		std::weak_ptr<SdkCore> weakCore = shared_from_this();
		sendRequest(probe->client, Topics::serverInfo, nullptr, serverInfoTimeoutMs,
					[weakCore, probe](const ErrorInfo& result, const std::shared_ptr<MQ::Message>& response) {
						std::shared_ptr<SdkCore> core = weakCore.lock();
						if (!core) return;
						std::shared_ptr<ZLServerInfo> parsed;
						if (!result) {
							parsed = std::make_shared<ZLServerInfo>();
							if (parseAnswer(response, parsed.get())) parsed.reset();
						}
						std::lock_guard<std::mutex> lock(core->mutex_);
						probe->asking = false;
						// A server that does not answer is not offered as selected any more.
						probe->answer = parsed;
					});
	}
	if (answer) {
		ZLServerInfo& first = result.begin()->second;
		// Merges into a copy, since the stored answer is shared. Its addresses come first, then
		// those it lacks from the list: A, B merged with B, C gives A, B, C.
		ZLServerInfo merged = *answer;
		for (const std::string& address : first.addresses) {
			bool known = false;
			for (const std::string& have : merged.addresses) known = known || have == address;
			if (!known) merged.addresses.push_back(address);
		}
		if (merged.node.detail.systemId.empty()) merged.node.detail.systemId = systemId;
		first = merged;
	}
	return result;
}

void SdkCore::checkVersion(const std::string& address, uint32_t port, const Public::Plinth::Version& version,
						   const kvoSDK::CompatibleCallback& callback, KvoUserdata* userdata, uint32_t timeoutMs) {
	std::shared_ptr<SdkCore> self = shared_from_this();
	std::shared_ptr<MQ::ZLMQConnectionClient> connection = client_->createConnectionClient(MQ::ConnectionType_Message);
	Protocol::ZLProtoMuralonVersionNotify request;
	request.hostName = name_;
	request.version = version.toString();
	// One short-lived thread per check: it waits for the broker, asks, answers once.
	std::thread([self, connection, request, address, port, callback, userdata, timeoutMs]() {
		// One deadline covers connecting and asking: with timeoutMs 3000 and a connection after
		// 1200 ms, about 1800 ms remain for the request.
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		ErrorInfo result = connection->startByServerIp(address, static_cast<int>(port), false);
		if (!result) {
			while (!connection->connection() && std::chrono::steady_clock::now() < deadline)
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			// Also keeps a negative remainder from being cast to uint32_t, where it would become a
			// huge timeout.
			if (!connection->connection() || left.count() <= 0)
				result = ErrorInfo(MQ::MQError_Timeout, "the server at " + address + " did not answer");
			else
				result = requestAndWait(connection, Topics::versionCompatible, &request,
										static_cast<uint32_t>(left.count()), nullptr);
		}
		connection->stop();
		// Start failures, time-outs and answers all end here; self keeps the queue alive until the
		// job is posted.
		self->callbacks().post([callback, result, userdata]() { callback(result, userdata); });
	}).detach();
}

}  // namespace Kvo
}  // namespace Zelmora
