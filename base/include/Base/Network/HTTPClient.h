// Runs HTTP requests. Implemented by the library's HTTP part, which this build leaves
// out: no program uses it. Copies share the connection state; a copy's own
// shared-from-this link starts empty, as for any enable_shared_from_this.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
public:
	HTTPClient(const HTTPClient& other) : std::enable_shared_from_this<HTTPClient>(other), data_(other.data_) {}
	HTTPClient& operator=(const HTTPClient& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~HTTPClient();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
