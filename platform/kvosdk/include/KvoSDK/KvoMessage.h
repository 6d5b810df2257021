// A message of the SDK's command dispatch: an id and a text, both given at construction.
#pragma once

#include <cstdint>
#include <string>

namespace Zelmora {
namespace Kvo {

class KvoMessage {
public:
	KvoMessage(const std::string& content, uint64_t commonId) : commonId_(commonId), content_(content) {}
	KvoMessage(const KvoMessage& other) : commonId_(other.commonId_), content_(other.content_) {}
	KvoMessage& operator=(const KvoMessage& other) {
		commonId_ = other.commonId_;
		if (this != &other) content_ = other.content_;
		return *this;
	}
	virtual ~KvoMessage() {}

	uint64_t commonId() const { return commonId_; }
	const std::string& content() const { return content_; }

private:
	uint64_t commonId_;
	std::string content_;
};

}  // namespace Kvo
}  // namespace Zelmora
