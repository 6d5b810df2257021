// A network address with port. Address parsing and formatting belong to the
// library's socket part, which this build leaves out: no program makes one.
#pragma once

#include <memory>

namespace Public {
namespace Network {

enum InetType {
	InetType_IPV4 = 0,
	InetType_IPV6 = 1,
};

class NetAddr {
public:
	NetAddr(InetType type = InetType_IPV4);
	NetAddr(const NetAddr& other) : data_(other.data_) {}
	NetAddr& operator=(const NetAddr& other) {
		data_ = other.data_;
		return *this;
	}
	~NetAddr() {}

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
