// Helpers of Extegra's tests: sites files for the fixture plug-in, environment
// variables set for one test, message-queue endpoints and requests with raw JSON bodies.
#pragma once

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "Plinth/Network/IOWorker.h"
#include "Plinth/SharedBuffer.h"
#include "ZLMQ/Connection.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZLMQ/ZLSystem.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

namespace ExtegraTest {

inline std::string sha256Hex(const std::string& text) {
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
	static const char hexDigits[] = "0123456789abcdef";
	std::string hex;
	for (unsigned int i = 0; i < length; ++i) {
		hex += hexDigits[digest[i] >> 4];
		hex += hexDigits[digest[i] & 0x0f];
	}
	return hex;
}

struct DoorSpec {
	std::string id;
	std::string name;
	bool timedOpen = false;
	int failCode = 0;
	unsigned delayMs = 0;
};

struct SiteSpec {
	std::string address;
	int port = 0;
	std::string user;
	std::string password;
	unsigned loginDelayMs = 0;
	std::vector<DoorSpec> doors;
};

// The fixture plug-in's sites file; passwords go in as their SHA-256.
inline bool writeSitesFile(const std::string& path, const std::vector<SiteSpec>& sites) {
	nlohmann::json list = nlohmann::json::array();
	for (const SiteSpec& site : sites) {
		nlohmann::json doors = nlohmann::json::array();
		for (const DoorSpec& door : site.doors)
			doors.push_back({{"id", door.id}, {"name", door.name}, {"timedOpen", door.timedOpen}, {"failCode", door.failCode},
							 {"delayMs", door.delayMs}});
		list.push_back({{"address", site.address}, {"port", site.port}, {"user", site.user},
						{"passwordSha256", sha256Hex(site.password)}, {"loginDelayMs", site.loginDelayMs}, {"doors", doors}});
	}
	return ZlTest::writeTextFile(path, nlohmann::json{{"sites", list}}.dump());
}

// Sets (or, without a value, removes) an environment variable for the life of the object.
class ScopedEnv {
public:
	ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
		remember();
		setenv(name.c_str(), value.c_str(), 1);
	}
	explicit ScopedEnv(const std::string& name) : name_(name) {
		remember();
		unsetenv(name.c_str());
	}
	~ScopedEnv() {
		if (hadOld_)
			setenv(name_.c_str(), old_.c_str(), 1);
		else
			unsetenv(name_.c_str());
	}
	ScopedEnv(const ScopedEnv&) = delete;
	ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
	void remember() {
		const char* old = std::getenv(name_.c_str());
		hadOld_ = old != nullptr;
		if (hadOld_) old_ = old;
	}

	std::string name_;
	std::string old_;
	bool hadOld_ = false;
};

// One message-queue identity with its own pool and connection client.
struct Endpoint {
	std::shared_ptr<Public::Network::IOWorker> pool;
	std::shared_ptr<Zelmora::MQ::ZLSystem> system;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client;

	Endpoint(Zelmora::MQ::KvoProtoZLMQRoleType role, const std::string& name)
		: pool(std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(4), 64)),
		  system(std::make_shared<Zelmora::MQ::ZLSystem>(pool, role, name)),
		  client(std::make_shared<Zelmora::MQ::ZLMQConnectionClient>(pool, system, Zelmora::MQ::ConnectionType_Message)) {}
	~Endpoint() { client.reset(); }

	bool connect(int port, int timeoutMs = 10000) {
		if (client->startByServerIp("127.0.0.1", port, false)) return false;
		return ZlTest::waitUntil([&] { return client->connectionStatus() == Public::Network::NetStatus_Connected; }, timeoutMs);
	}
};

struct Reply {
	std::shared_ptr<Zelmora::MQ::Message> message;
	int elapsedMs = 0;

	int code() const { return message ? static_cast<int>(message->errorInfo().errorCode()) : 1; }
	// The body as JSON; null when there is none.
	nlohmann::json body() const {
		if (!message || message->body().empty()) return nullptr;
		return nlohmann::json::parse(message->body().toStdString(), nullptr, false);
	}
};

// Sends jsonBody (the encoded structure, or any bytes) and waits for the reply, which
// the library always delivers (a failure reply at the time-out at the latest).
inline Reply request(Endpoint& from, const Zelmora::MQ::Address& to, const std::string& topic, const std::string& jsonBody,
					 int timeoutMs = 5000) {
	Reply reply;
	std::shared_ptr<Zelmora::MQ::Connection> connection = from.client->connection();
	if (!connection) return reply;
	auto answered = std::make_shared<std::promise<std::shared_ptr<Zelmora::MQ::Message>>>();
	auto start = std::chrono::steady_clock::now();
	int64_t number = connection->pushRawRequest(
		to, topic, Public::Plinth::SharedBuffer(jsonBody), Zelmora::MQ::ZLProtoMessageLevel_Normal,
		Zelmora::MQ::Connection::ResponseCallback(
			[answered](const std::shared_ptr<Zelmora::MQ::Message>& response) { answered->set_value(response); }),
		timeoutMs);
	if (number == 0) return reply;
	std::future<std::shared_ptr<Zelmora::MQ::Message>> future = answered->get_future();
	if (future.wait_for(std::chrono::milliseconds(timeoutMs + 5000)) != std::future_status::ready) return reply;
	reply.message = future.get();
	reply.elapsedMs = static_cast<int>(
		std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
	return reply;
}

}  // namespace ExtegraTest
