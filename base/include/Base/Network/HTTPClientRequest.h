// A request for the HTTP client. Sent by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the request.
#pragma once

#include <memory>
#include <string>

namespace Public {
namespace Network {

// Where a received body is kept.
enum HTTPCacheType {
	HTTPCacheType_Mem = 0,
	HTTPCacheType_File = 1,
};

class HTTPClientRequest {
public:
	HTTPClientRequest(const std::string& method = "GET", const std::string& path = "/",
					  HTTPCacheType cacheType = HTTPCacheType_Mem);
	HTTPClientRequest(const HTTPClientRequest& other) : data_(other.data_) {}
	HTTPClientRequest& operator=(const HTTPClientRequest& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~HTTPClientRequest();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
