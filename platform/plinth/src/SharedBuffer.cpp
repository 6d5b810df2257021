/*
 * Keeps the bytes in a std::string behind a shared_ptr that stays null for empty or null input, so
 * each accessor tests the pointer first and answers null, 0 or an empty string when there are no
 * bytes.
 */
#include "Plinth/SharedBuffer.h"

namespace Public {
namespace Plinth {

SharedBuffer::SharedBuffer(const std::string& bytes) {
	if (!bytes.empty()) bytes_ = std::make_shared<std::string>(bytes);
}

SharedBuffer::SharedBuffer(const char* data, size_t length) {
	if (data != nullptr && length > 0) bytes_ = std::make_shared<std::string>(data, length);
}

SharedBuffer SharedBuffer::create(size_t length) {
	SharedBuffer result;
	if (length > 0) result.bytes_ = std::make_shared<std::string>(length, '\0');
	return result;
}

char* SharedBuffer::buffer() const { return bytes_ ? &(*bytes_)[0] : nullptr; }

size_t SharedBuffer::length() const { return bytes_ ? bytes_->size() : 0; }

std::string SharedBuffer::toStdString() const { return bytes_ ? *bytes_ : std::string(); }

}  // namespace Plinth
}  // namespace Public
