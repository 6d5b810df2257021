// Body of an HTTP message: bytes appended as they arrive, read back whole.
#pragma once

#include <cstdint>

#include "Plinth/SharedBuffer.h"

namespace Public {
namespace Network {

class IContent {
public:
	IContent() {}
	virtual ~IContent() {}

	// Bytes held so far.
	virtual uint32_t size() = 0;

protected:
	// Takes up to length bytes; complete becomes true once the body is whole.
	// Returns the count taken.
	virtual uint32_t append(const char* data, uint32_t length, bool& complete) = 0;

public:
	virtual Public::Plinth::SharedBuffer read() = 0;
};

}  // namespace Network
}  // namespace Public
