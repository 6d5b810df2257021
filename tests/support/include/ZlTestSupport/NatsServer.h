// A nats-server for one test: "nats-server -a 127.0.0.1 -p PORT" on a free (or a given)
// loopback port, awaited by polling until it answers, stopped with SIGINT and then SIGKILL when
// the object goes away (also when the test failed). Can be stopped and started again
// on the same port.
#pragma once

#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

#include <memory>
#include <string>

namespace ZlTest {

class NatsServer {
public:
	NatsServer();
	~NatsServer();
	NatsServer(const NatsServer&) = delete;
	NatsServer& operator=(const NatsServer&) = delete;

	// Starts on a new free port (a few tries) and waits until it accepts clients.
	bool start(int timeoutMs = 10000);
	// Starts on that port only, for peers that expect a fixed one; false, with error(),
	// when something accepts connections there already or the server did not come up.
	bool startOnPort(int port, int timeoutMs = 10000);
	// Starts again on the port of the last start.
	bool restart(int timeoutMs = 10000);
	// SIGINT, SIGKILL after graceMs; true once it has ended.
	bool stop(int graceMs = 5000);
	bool running();

	int port() const { return port_; }
	std::string address() const { return "127.0.0.1"; }
	std::string url() const;
	// Why the last start or stop failed, with the end of the server's log.
	const std::string& error() const { return error_; }
	std::string logText() const;

private:
	bool launch(int port, int timeoutMs);

	TempDir dir_;
	std::unique_ptr<ChildProcess> child_;
	int port_ = 0;
	int starts_ = 0;
	std::string error_;
};

}  // namespace ZlTest
