// An HTTP server. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class HTTPServer {
public:
	HTTPServer(const HTTPServer& other) : data_(other.data_) {}
	HTTPServer& operator=(const HTTPServer& other) {
		data_ = other.data_;
		return *this;
	}
	~HTTPServer();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
