#include "ZlTestSupport/LoopbackPort.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZlTest {

namespace {

sockaddr_in loopback(int port) {
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<uint16_t>(port));
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return address;
}

}  // namespace

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back. The
// socket is closed before the return, so the number is not reserved; 0 means failure.
int LoopbackPort::pickFree() {
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) return 0;
	sockaddr_in address = loopback(0);
	int port = 0;
	socklen_t length = sizeof(address);
	if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
		getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
		port = ntohs(address.sin_port);
	close(fd);
	return port;
}

bool LoopbackPort::probe(int port, const std::string& expectedPrefix, int timeoutMs) {
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) return false;
	sockaddr_in address = loopback(port);
	bool ok = false;
	if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
		std::string received;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		// TCP may deliver the greeting in pieces, so reading goes on until enough bytes are there.
		// An empty prefix still waits for at least one byte.
		while (received.size() < expectedPrefix.size() || (expectedPrefix.empty() && received.empty())) {
			int left = static_cast<int>(
				std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
			// One deadline bounds all the reads together; the connect above is not part of it.
			if (left <= 0) break;
			pollfd waitFor{fd, POLLIN, 0};
			if (poll(&waitFor, 1, left) <= 0) break;
			char buffer[256];
			ssize_t count = read(fd, buffer, sizeof(buffer));
			if (count <= 0) break;
			received.append(buffer, static_cast<size_t>(count));
		}
		ok = received.compare(0, expectedPrefix.size(), expectedPrefix) == 0 && !received.empty();
	}
	close(fd);
	return ok;
}

bool LoopbackPort::accepts(int port) {
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) return false;
	sockaddr_in address = loopback(port);
	bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
	close(fd);
	return connected;
}

}  // namespace ZlTest
