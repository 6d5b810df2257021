// A UDP socket. Its operations are the socket part's (see Socket.h).
#pragma once

#include "Base/Network/Socket.h"

namespace Public {
namespace Network {

class UDP : public Socket {
public:
	UDP(const std::shared_ptr<IOWorker>& worker) : Socket(worker) {}
	UDP(const UDP& other) : Socket(other) {}
	UDP& operator=(const UDP& other) {
		Socket::operator=(other);
		return *this;
	}
	~UDP() override {}
};

}  // namespace Network
}  // namespace Public
