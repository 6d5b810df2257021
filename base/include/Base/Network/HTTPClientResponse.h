// The response to an HTTPClientRequest. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class HTTPClientResponse {
public:
	HTTPClientResponse(const HTTPClientResponse& other) : data_(other.data_) {}
	HTTPClientResponse& operator=(const HTTPClientResponse& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~HTTPClientResponse();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
