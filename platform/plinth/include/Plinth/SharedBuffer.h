// Reference-counted bytes: copies share the same bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Public {
namespace Plinth {

class SharedBuffer {
public:
	SharedBuffer() {}
	SharedBuffer(const std::string& bytes);
	SharedBuffer(const char* data, size_t length);
	virtual ~SharedBuffer() {}

	// A buffer of length bytes, all zero.
	static SharedBuffer create(size_t length);

	// Address of the first byte (null for an empty buffer) and the byte count.
	virtual char* buffer() const;
	virtual size_t length() const;

	bool empty() const { return length() == 0; }
	std::string toStdString() const;

private:
	std::shared_ptr<std::string> bytes_;
};

}  // namespace Plinth
}  // namespace Public
