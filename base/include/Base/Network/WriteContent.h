// An HTTP body being sent, and the interface told about its progress. Made and run
// by the library's HTTP part, which this build leaves out: no program uses them.
// Copies share the body.
#pragma once

#include <cstdint>
#include <memory>

#include "Base/Network/IContent.h"

namespace Public {
namespace Network {

class WriteContenNotify {
public:
	virtual ~WriteContenNotify() {}
	// Bytes were written to the body; the body is complete.
	virtual void onWriteData(const char* data, uint32_t length) = 0;
	virtual void onWriteFinish() = 0;
};

class WriteContent : public IContent {
public:
	WriteContent(const WriteContent& other) : IContent(other), data_(other.data_) {}
	WriteContent& operator=(const WriteContent& other) {
		data_ = other.data_;
		return *this;
	}
	~WriteContent() override;

protected:
	uint32_t size() override;
	uint32_t append(const char* data, uint32_t length, bool& complete) override;
	Public::Plinth::SharedBuffer read() override;

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
