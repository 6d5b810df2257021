// A WebSocket connection that this program opens. Implemented by the library's HTTP part, which this build leaves
// out: no program uses it. Copies share the connection state; a copy's own
// shared-from-this link starts empty, as for any enable_shared_from_this.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
	WebSocketClient(const WebSocketClient& other) : std::enable_shared_from_this<WebSocketClient>(other), data_(other.data_) {}
	WebSocketClient& operator=(const WebSocketClient& other) {
		data_ = other.data_;
		return *this;
	}
	~WebSocketClient();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
