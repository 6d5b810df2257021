// Serves every topic of a scenario with its reply and records each request first.
// Handlers run on the simulator's worker pool.
#pragma once

#include "Plinth/ErrorInfo.h"
#include "RequestRecorder.h"
#include "Scenario.h"
#include "SimClient.h"
#include "ZLMQ/Message.h"

#include <memory>
#include <string>

namespace CentralSim {

class ScenarioServer {
public:
	ScenarioServer(SimClient& client, const Scenario& scenario, RequestRecorder& recorder)
		: client_(client), scenario_(scenario), recorder_(recorder) {}
	~ScenarioServer();

	Public::Plinth::ErrorInfo start();
	// True once the broker has taken every subscription (its own check topic answered).
	bool waitReady(int timeoutMs);

private:
	std::shared_ptr<Zelmora::MQ::Message> onRequest(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onReadyCheck(const std::shared_ptr<Zelmora::MQ::Message>& request);

	SimClient& client_;
	const Scenario& scenario_;
	RequestRecorder& recorder_;
};

}  // namespace CentralSim
