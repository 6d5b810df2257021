// The HTTP server's response to one request. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class HTTPServerResponse {
public:
	HTTPServerResponse(const HTTPServerResponse& other) : data_(other.data_) {}
	HTTPServerResponse& operator=(const HTTPServerResponse& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~HTTPServerResponse();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
