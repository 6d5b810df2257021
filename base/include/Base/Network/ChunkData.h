// Decoder of a chunked HTTP body. Made and run by the library's HTTP part, which this build
// leaves out: no program uses it. Copies share the object's state.
#pragma once

#include <memory>

namespace Public {
namespace Network {

class ChunkData {
public:
	ChunkData(const ChunkData& other) : data_(other.data_) {}
	ChunkData& operator=(const ChunkData& other) {
		data_ = other.data_;
		return *this;
	}
	~ChunkData();

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
