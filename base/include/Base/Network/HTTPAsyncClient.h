// Client that runs HTTP requests in the background. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class HTTPAsyncClient {
public:
	HTTPAsyncClient(const HTTPAsyncClient& other) : data_(other.data_) {}
	HTTPAsyncClient& operator=(const HTTPAsyncClient& other) {
		data_ = other.data_;
		return *this;
	}
	~HTTPAsyncClient();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
