// The central server's side of the client SDK and the client library's login: serves
// the SDK topics on a connection client of the central-server identity, from a
// scenario. Handlers run on the connection client's threads; every operation is
// callable from any thread. Use: Server server(scenario); server.attach(client);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CentralSimSdk/Scenario.h"
#include "Plinth/ErrorInfo.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/Subject.h"
#include "ZLMQ/ZLMQConnectionClient.h"

namespace CentralSimSdk {

class Server {
public:
	// One request as received: topic, sender ("<role>.<name>") and a summary of the
	// body (never a password), and the result it was answered with.
	struct Received {
		std::string topic;
		std::string from;
		std::string summary;
		int result = 0;
	};

	explicit Server(const Scenario& scenario);
	// Detaches first.
	~Server();
	Server(const Server&) = delete;
	Server& operator=(const Server&) = delete;

	// Serves the SDK topics on client (started, or starting: the subscriptions take
	// effect when it is connected). Replaces an earlier attachment.
	Public::Plinth::ErrorInfo attach(const std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient>& client);
	// Stops serving; waits for handlers that are running.
	void detach();

	// Replaces (or adds) a wall, then announces the change to every logged-in client.
	void updateWall(const Scenario::Wall& wall);
	// Tells every logged-in client that wall details changed; the number told.
	int announceMuralonChanged();

	std::vector<Received> received() const;
	std::vector<Zelmora::MQ::Address> loggedInClients() const;
	std::vector<Zelmora::Protocol::ZLProtoTourPlanInfo> submittedTourPlans() const;

private:
	struct PrivateData;
	std::shared_ptr<Zelmora::MQ::Message> onLogin(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onMuralonDetails(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onMuralonDetail(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onVirtualScreen(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onVirtualScreenWall(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onViewInfo(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onTourPlanInfo(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onSubmitTourPlan(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onServerInfo(const std::shared_ptr<Zelmora::MQ::Message>& request);
	std::shared_ptr<Zelmora::MQ::Message> onVersionCompatible(const std::shared_ptr<Zelmora::MQ::Message>& request);

	std::unique_ptr<PrivateData> data_;
};

}  // namespace CentralSimSdk
