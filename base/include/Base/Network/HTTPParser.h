// Parser of HTTP message heads. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class HTTPParser {
public:
	HTTPParser(const HTTPParser& other) : data_(other.data_) {}
	HTTPParser& operator=(const HTTPParser& other) {
		data_ = other.data_;
		return *this;
	}
	~HTTPParser();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
