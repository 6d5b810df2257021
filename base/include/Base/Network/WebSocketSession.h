// One WebSocket connection accepted by the HTTP server. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class WebSocketSession {
public:
	WebSocketSession(const WebSocketSession& other) : data_(other.data_) {}
	WebSocketSession& operator=(const WebSocketSession& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~WebSocketSession();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
