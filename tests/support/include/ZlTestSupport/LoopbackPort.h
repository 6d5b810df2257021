// Loopback TCP ports for test servers.
#pragma once

#include <string>

namespace ZlTest {

class LoopbackPort {
public:
	// A port on 127.0.0.1 that nobody listens on right now (0 on failure).
	static int pickFree();
	// True when something on 127.0.0.1:port accepts a connection and sends a first
	// line starting with expectedPrefix (any reply when it is empty) within timeoutMs.
	static bool probe(int port, const std::string& expectedPrefix, int timeoutMs);
	// True when something on 127.0.0.1:port accepts a connection, whatever it sends.
	static bool accepts(int port);
};

}  // namespace ZlTest
