// A request that the HTTP server received. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class HTTPServerRequest {
public:
	HTTPServerRequest(const HTTPServerRequest& other) : data_(other.data_) {}
	HTTPServerRequest& operator=(const HTTPServerRequest& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~HTTPServerRequest();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
