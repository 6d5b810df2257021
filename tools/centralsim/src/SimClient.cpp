/*
 * Builds worker pool, system identity and message client once, in that order, and hands the client
 * out to the code that sends or serves. start() begins the connection and waitConnected() polls
 * its status.
 */
#include "SimClient.h"

#include <chrono>
#include <thread>

namespace CentralSim {

// The members are initialised in the order of their declaration, which matters because each uses
// the ones before it.
SimClient::SimClient(const std::string& name)
	: pool_(std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(4))),
	  system_(std::make_shared<Zelmora::MQ::ZLSystem>(pool_, Zelmora::MQ::KvoProtoZLMQRoleType_CentralServer, name)),
	  client_(std::make_shared<Zelmora::MQ::ZLMQConnectionClient>(pool_, system_, Zelmora::MQ::ConnectionType_Message)) {}

SimClient::~SimClient() { client_->stop(); }

Public::Plinth::ErrorInfo SimClient::start(const std::string& address, int port) {
	return client_->startByServerIp(address, port, false);
}

bool SimClient::waitConnected(int timeoutMs) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (client_->connectionStatus() != Public::Network::NetStatus_Connected) {
		// The status is tested before the deadline, so a time-out of 0 still succeeds when the
		// connection is already up.
		if (std::chrono::steady_clock::now() >= deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

}  // namespace CentralSim
