/*
 * Turns a server address or a system id into broker URLs and hands them to the core, which does
 * the connecting. Subscriptions, the status callback and stopping are passed straight on to that
 * same core. An ErrorInfo tests true when it carries an error, so each start method returns at the
 * first failure and the core only sees URLs that have passed the host and port checks.
 */
#include "ZLMQ/ZLMQConnectionClient.h"

#include "ClientCore.h"
#include "NatsConnection.h"

namespace Zelmora {
namespace MQ {

using Public::Plinth::ErrorInfo;

namespace {

// Host names and IPv4/IPv6 literals only: the address goes into a URL, where '@', '/'
// or '?' would change what is connected to.
bool plainHost(const std::string& host) {
	// An empty name is refused here because the loop below would accept it.
	if (host.empty() || host.size() > 255) return false;
	for (char c : host) {
		bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
				  c == '_' || c == ':' || c == '%';
		if (!ok) return false;
	}
	return true;
}

ErrorInfo brokerUrl(const std::string& address, int port, std::string& url) {
	std::string host = address;
	if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
	if (!plainHost(host)) return ErrorInfo(MQError_InvalidArgument, "not a host name or address: \"" + address + "\"");
	if (port <= 0 || port > 65535) return ErrorInfo(MQError_InvalidArgument, "port out of range: " + std::to_string(port));
	bool ipv6 = host.find(':') != std::string::npos;
	url = "nats://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
	return ErrorInfo();
}

}  // namespace

ZLMQConnectionClient::ZLMQConnectionClient(const std::shared_ptr<Public::Network::IOWorker>& worker,
										   const std::shared_ptr<ZLSystem>& system, ConnectionType type)
	: type_(type), core_(ClientCore::create(worker, system)) {}

ZLMQConnectionClient::~ZLMQConnectionClient() { core_->stop(); }

ErrorInfo ZLMQConnectionClient::startByServerIp(const std::string& address, int port, bool flag) {
	(void)flag;  // the connection always retries and reconnects by itself
	std::string url;
	ErrorInfo result = brokerUrl(address, port, url);
	if (result) return result;
	return core_->start(std::vector<std::string>{url});
}

ErrorInfo ZLMQConnectionClient::startBySystemId(const std::string& systemId) {
	// The system may be null, and this start method is the one that needs it to look up servers.
	if (!core_->system()) return ErrorInfo(MQError_InvalidArgument, "no message-queue system");
	ZLSystem::ServerList servers;
	ErrorInfo result = core_->system()->getSystemServers(systemId, servers);
	if (result) return result;
	std::vector<std::string> urls;
	for (const auto& entry : servers) {
		std::string url;
		result = brokerUrl(entry.second->node.detail.mqAddress, static_cast<int>(entry.second->node.detail.port), url);
		// One unusable address fails the whole start; the core is not started with the remaining
		// servers.
		if (result) return result;
		urls.push_back(url);
	}
	return core_->start(urls);
}

ErrorInfo ZLMQConnectionClient::stop() { return core_->stop(); }

std::shared_ptr<Connection> ZLMQConnectionClient::connection() const {
	std::shared_ptr<NatsConnection> conn = core_->current();
	// Callers get a connection only while it is up; during a reconnect they see null, so the
	// result must be checked on each call.
	if (!conn || conn->status() != Public::Network::NetStatus_Connected) return nullptr;
	return conn;
}

Public::Network::NetStatus ZLMQConnectionClient::connectionStatus() const {
	std::shared_ptr<NatsConnection> conn = core_->current();
	return conn ? conn->status() : Public::Network::NetStatus_Disconnected;
}

void ZLMQConnectionClient::registeStatusCallback(const StatusCallback& callback, void* userData) {
	core_->setStatusCallback(callback, userData);
}

ErrorInfo ZLMQConnectionClient::subscribe(const std::string& topic, void* owner, const RequestHandler& onRequest,
										  const NotifyHandler& onNotify) {
	return core_->subscribe(topic, owner, onRequest, onNotify);
}

ErrorInfo ZLMQConnectionClient::unsubcribe(void* owner) { return core_->unsubcribe(owner); }

std::shared_ptr<ZLSystem> ZLMQConnectionClient::system() const { return core_->system(); }

}  // namespace MQ
}  // namespace Zelmora
