// A received HTTP body. Made and filled by the library's HTTP part, which this
// build leaves out: no program uses it. Copies share the body.
#pragma once

#include <memory>

#include "Base/Network/IContent.h"

namespace Public {
namespace Network {

class ReadContent : public IContent {
public:
	ReadContent(const ReadContent& other) : IContent(other), data_(other.data_) {}
	ReadContent& operator=(const ReadContent& other) {
		data_ = other.data_;
		return *this;
	}
	~ReadContent() override;

	uint32_t size() override;

protected:
	uint32_t append(const char* data, uint32_t length, bool& complete) override;

public:
	Public::Plinth::SharedBuffer read() override;

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
