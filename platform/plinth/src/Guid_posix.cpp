/*
 * Creates random GUIDs from the kernel's random source, and prints and compares them. A default
 * Guid is all zeros, and createGuid returns that same value when the random bytes cannot be had,
 * so comparing with Guid() detects the failure.
 */
#include "Plinth/Guid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace Public {
namespace Plinth {

namespace {

// Both sources may deliver fewer bytes than asked, so filled carries on from one to the other:
// /dev/urandom supplies only what getrandom left open, for example on a kernel without that call.
bool randomBytes(uint8_t* out, size_t length) {
	size_t filled = 0;
	while (filled < length) {
		ssize_t got = ::getrandom(out + filled, length - filled, 0);
		if (got < 0) {
			if (errno == EINTR) continue;
			break;
		}
		filled += static_cast<size_t>(got);
	}
	if (filled == length) return true;
	int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
	if (fd < 0) return false;
	while (filled < length) {
		ssize_t got = ::read(fd, out + filled, length - filled);
		if (got < 0 && errno == EINTR) continue;
		if (got <= 0) break;
		filled += static_cast<size_t>(got);
	}
	::close(fd);
	return filled == length;
}

}  // namespace

Guid::Guid() { std::memset(bytes_, 0, sizeof(bytes_)); }

Guid Guid::createGuid() {
	Guid guid;
	if (!randomBytes(guid.bytes_, sizeof(guid.bytes_))) return Guid();
	// Only the upper bits are fixed, the rest stays random: 0xAB in byte 6 becomes 0x4B, and 0xFF
	// in byte 8 becomes 0xBF.
	guid.bytes_[6] = static_cast<uint8_t>((guid.bytes_[6] & 0x0F) | 0x40);  // version 4
	guid.bytes_[8] = static_cast<uint8_t>((guid.bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
	return guid;
}

std::string Guid::getStringStream() const {
	static const char digits[] = "0123456789abcdef";
	std::string text;
	text.reserve(36);
	for (size_t i = 0; i < sizeof(bytes_); ++i) {
		// Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
		// all.
		if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
		text += digits[bytes_[i] >> 4];
		text += digits[bytes_[i] & 0x0F];
	}
	return text;
}

bool Guid::operator==(const Guid& other) const { return std::memcmp(bytes_, other.bytes_, sizeof(bytes_)) == 0; }

}  // namespace Plinth
}  // namespace Public
