// A TCP connection that this program opens. Its operations are the socket part's (see Socket.h).
#pragma once

#include "Base/Network/Socket.h"

namespace Public {
namespace Network {

class TCPClient : public Socket {
public:
	TCPClient(const std::shared_ptr<IOWorker>& worker) : Socket(worker) {}
	TCPClient(const TCPClient& other) : Socket(other) {}
	TCPClient& operator=(const TCPClient& other) {
		Socket::operator=(other);
		return *this;
	}
	~TCPClient() override {}
};

}  // namespace Network
}  // namespace Public
