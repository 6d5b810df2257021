// MD5 digest of a byte stream. One object per stream; not for use on several
// threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Public {
namespace Plinth {

class Md5 {
public:
	Md5();
	~Md5();
	Md5(const Md5&) = delete;
	Md5& operator=(const Md5&) = delete;

	// Starts a new digest (the constructor already did).
	void init();
	void update(const void* bytes, size_t length);
	// The digest of everything given since init, as 32 lower-case hex digits. More
	// bytes may be added afterwards; the next hex() covers them too.
	std::string hex() const;

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

}  // namespace Plinth
}  // namespace Public
