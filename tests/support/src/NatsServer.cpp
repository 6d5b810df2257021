#include "ZlTestSupport/NatsServer.h"

#include "ZlTestSupport/LoopbackPort.h"
#include "ZlTestSupport/Wait.h"

#include <chrono>
#include <thread>

namespace ZlTest {

NatsServer::NatsServer() : dir_("zlnats") {}

NatsServer::~NatsServer() { stop(); }

std::string NatsServer::url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

std::string NatsServer::logText() const {
	std::string text = readTextFile(dir_.file("nats-server.log"));
	const size_t keep = 4000;
	return text.size() > keep ? text.substr(text.size() - keep) : text;
}

bool NatsServer::start(int timeoutMs) {
	stop();
	// A port picked free may be taken again before the server binds it: try another.
	for (int attempt = 0; attempt < 5; ++attempt) {
		int port = LoopbackPort::pickFree();
		if (port == 0) {
			error_ = "no free loopback port";
			continue;
		}
		if (launch(port, timeoutMs)) return true;
	}
	return false;
}

bool NatsServer::startOnPort(int port, int timeoutMs) {
	stop();
	// Another server there would answer the readiness probe in place of ours.
	if (LoopbackPort::accepts(port)) {
		error_ = "port " + std::to_string(port) + " is taken";
		return false;
	}
	return launch(port, timeoutMs);
}

bool NatsServer::restart(int timeoutMs) {
	if (port_ == 0) return start(timeoutMs);
	stop();
	// The old listener may linger for a moment after the process ended.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!launch(port_, timeoutMs)) {
		if (std::chrono::steady_clock::now() >= deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return true;
}

bool NatsServer::launch(int port, int timeoutMs) {
	child_.reset(new ChildProcess);
	// A screen capture reply of a wide wall is several megabytes: lift the broker's
	// default 1 MB payload limit, as a central server's broker configuration does.
	std::string config = dir_.file("nats-server.conf");
	writeTextFile(config, "max_payload: 33554432\n");
	std::vector<std::string> args = {"-c", config, "-a", "127.0.0.1", "-p", std::to_string(port)};
	if (!child_->start("nats-server", args, dir_.file("nats-server.log"))) {
		error_ = child_->error();
		child_.reset();
		return false;
	}
	++starts_;
	bool ready = waitUntil(
		[&] { return !child_->running() || LoopbackPort::probe(port, "INFO ", 500); }, timeoutMs, 10);
	if (ready && child_->running()) {
		port_ = port;
		error_.clear();
		return true;
	}
	error_ = "nats-server on port " + std::to_string(port) + " did not come up; log:\n" + logText();
	child_->stop(SIGKILL, 1000);
	child_.reset();
	return false;
}

bool NatsServer::stop(int graceMs) {
	if (!child_) return true;
	child_->stop(SIGINT, graceMs);
	bool ended = !child_->running();
	if (!ended) error_ = "nats-server did not end";
	child_.reset();
	return ended;
}

bool NatsServer::running() { return child_ && child_->running(); }

}  // namespace ZlTest
