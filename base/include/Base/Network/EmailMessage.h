// One e-mail. Made and filled by the library's e-mail part, which this build leaves
// out: no program uses it. Copies share the message.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class EmailMessage {
public:
	EmailMessage(const EmailMessage& other) : data_(other.data_) {}
	EmailMessage& operator=(const EmailMessage& other) {
		data_ = other.data_;
		return *this;
	}
	~EmailMessage();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
