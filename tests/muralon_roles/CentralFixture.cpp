/*
 * Plays the central server for a host under test, over a real broker. start() brings up the
 * broker, describes it in the scenario, attaches the simulated server and subscribes the notice
 * topics before it opens the connection. Notices from hosts are recorded by onNotice() under
 * mutex_, and notices() hands out copies. In the other direction both request methods end in
 * send(), which repeats a request until someone serves the topic.
 */
#include "CentralFixture.h"

#include <chrono>
#include <future>
#include <thread>

#include "ZLMQ/Connection.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/ZLSystem.h"
#include "ZlTestSupport/Wait.h"

namespace RolesTest {

using Zelmora::MQ::Message;

CentralFixture::~CentralFixture() {
	// Detaching and unsubscribing come before stop(), so callbacks into this object end before its
	// members go. Both pointers are still null when start() gave up early.
	if (server_) server_->detach();
	if (connection_) {
		connection_->unsubcribe(this);
		connection_->stop();
	}
}

bool CentralFixture::start(const std::string& version, const std::string& minVersion, const std::string& maxVersion) {
	if (!nats.start()) return false;
	scenario.server.node.identity.id = "central-1";
	scenario.server.node.detail.version = version;
	scenario.server.node.detail.addresses = {"127.0.0.1"};
	// The port is known only once the broker runs, so the record is filled after nats.start() and
	// before the server is made from it.
	scenario.server.node.detail.port = static_cast<uint32_t>(nats.port());
	scenario.server.node.selection.selected = true;
	scenario.minVersion = minVersion;
	scenario.maxVersion = maxVersion;
	worker_ = std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(2));
	std::shared_ptr<Zelmora::MQ::ZLSystem> system =
		std::make_shared<Zelmora::MQ::ZLSystem>(worker_, Zelmora::MQ::KvoProtoZLMQRoleType_CentralServer, "central");
	connection_ = std::make_shared<Zelmora::MQ::ZLMQConnectionClient>(worker_, system, Zelmora::MQ::ConnectionType_Message);
	server_.reset(new CentralSimSdk::Server(scenario));
	// attach() gives an error, so true means failure here, unlike nats.start() above.
	if (server_->attach(connection_)) return false;
	for (const char* topic : {"topic_muralon_notifyhost", "topic_muralon_notifyversion"})
		connection_->subscribe(topic, this, &CentralFixture::onNotice);
	connection_->startByServerIp(nats.address(), nats.port(), false);
	return ZlTest::waitUntil([&]() { return connection_->connection() != nullptr; }, 10000);
}

std::shared_ptr<Message> CentralFixture::onNotice(const std::shared_ptr<Message>& request) {
	{
		std::lock_guard<std::mutex> lock(mutex_);
		notices_.push_back(Notice{request->topic(), request->from().name, request->body().toStdString()});
	}
	// The code is read for each notice, so a test may change it between two. A refused notice has
	// been recorded all the same.
	return request->buildResponse(Public::Plinth::ErrorInfo(noticeReply.load()), nullptr);
}

std::vector<CentralFixture::Notice> CentralFixture::notices(const std::string& topic) const {
	std::lock_guard<std::mutex> lock(mutex_);
	std::vector<Notice> result;
	for (const Notice& notice : notices_) {
		if (notice.topic == topic) result.push_back(notice);
	}
	return result;
}

int CentralFixture::send(const std::string& hostName, const std::string& topic, const Public::Plinth::SharedBuffer& bytes,
						 int timeoutMs) {
	// Limits the repeating, not a single attempt: one begun just before the deadline still gets
	// the full timeoutMs, so the call can last almost twice as long.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	for (;;) {
		std::shared_ptr<Zelmora::MQ::Connection> connection = connection_->connection();
		int code = Zelmora::MQ::MQError_NotConnected;
		if (connection) {
			auto answered = std::make_shared<std::promise<int>>();
			connection->pushRawRequest(
				Zelmora::MQ::Address(Zelmora::MQ::KvoProtoZLMQRoleType_HostSDK, hostName), topic, bytes,
				Zelmora::MQ::ZLProtoMessageLevel_Normal,
				Zelmora::MQ::Connection::ResponseCallback([answered](const std::shared_ptr<Message>& response) {
					answered->set_value(static_cast<int>(response->errorInfo().errorCode()));
				}),
				timeoutMs);
			// Waits without a limit of its own and so relies on the connection calling back when
			// timeoutMs has passed.
			code = answered->get_future().get();
		}
		// The host's subscription may not have reached the broker yet.
		bool notYet = code == Zelmora::MQ::MQError_NoResponder || code == Zelmora::MQ::MQError_NotConnected;
		// Any other code, also an error from the host, is an answer and ends the loop. At the
		// deadline the last code is returned.
		if (!notYet || std::chrono::steady_clock::now() >= deadline) return code;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
}

int CentralFixture::requestHost(const std::string& hostName, const std::string& topic,
								const Zelmora::Protocol::ZLPacket& body, int timeoutMs) {
	std::string bytes = Zelmora::Protocol::ZLPacket::serializeAsString(&body);
	return send(hostName, topic, Public::Plinth::SharedBuffer(bytes), timeoutMs);
}

int CentralFixture::requestHostRaw(const std::string& hostName, const std::string& topic, const std::string& bytes,
								   int timeoutMs) {
	return send(hostName, topic, Public::Plinth::SharedBuffer(bytes), timeoutMs);
}

}  // namespace RolesTest
