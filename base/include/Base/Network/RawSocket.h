// A raw IP socket. Its operations are the socket part's (see Socket.h).
#pragma once

#include "Base/Network/Socket.h"

namespace Public {
namespace Network {

class RawSocket : public Socket {
public:
	RawSocket(const std::shared_ptr<IOWorker>& worker) : Socket(worker) {}
	RawSocket(const RawSocket& other) : Socket(other) {}
	RawSocket& operator=(const RawSocket& other) {
		Socket::operator=(other);
		return *this;
	}
	~RawSocket() override {}
};

}  // namespace Network
}  // namespace Public
