// A listening TCP socket. Its operations are the socket part's (see Socket.h).
#pragma once

#include "Base/Network/Socket.h"

namespace Public {
namespace Network {

class TCPServer : public Socket {
public:
	TCPServer(const std::shared_ptr<IOWorker>& worker) : Socket(worker) {}
	TCPServer(const TCPServer& other) : Socket(other) {}
	TCPServer& operator=(const TCPServer& other) {
		Socket::operator=(other);
		return *this;
	}
	~TCPServer() override {}
};

}  // namespace Network
}  // namespace Public
