/*
 * Feeds bytes to an OpenSSL MD5 context and gives the digest as lowercase hex. Calling init again
 * starts a new digest, and hex can be read between updates.
 */
#include "Plinth/Md5.h"

#include <openssl/evp.h>

namespace Public {
namespace Plinth {

struct Md5::PrivateData {
	EVP_MD_CTX* context = EVP_MD_CTX_new();
	~PrivateData() { EVP_MD_CTX_free(context); }
};

Md5::Md5() : data_(new PrivateData) { init(); }

Md5::~Md5() {}

void Md5::init() {
	if (data_->context != nullptr) EVP_DigestInit_ex(data_->context, EVP_md5(), nullptr);
}

void Md5::update(const void* bytes, size_t length) {
	if (data_->context != nullptr && bytes != nullptr && length > 0) EVP_DigestUpdate(data_->context, bytes, length);
}

std::string Md5::hex() const {
	// Finish a copy, so the running digest can take more bytes.
	EVP_MD_CTX* copy = EVP_MD_CTX_new();
	if (copy == nullptr) return std::string();
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	bool done = EVP_MD_CTX_copy_ex(copy, data_->context) == 1 && EVP_DigestFinal_ex(copy, digest, &length) == 1;
	EVP_MD_CTX_free(copy);
	// Empty text means failure; the digest of no input still has 32 characters.
	if (!done) return std::string();
	static const char digits[] = "0123456789abcdef";
	std::string text;
	// The high half of each byte comes first: 0x3A becomes "3a".
	for (unsigned int i = 0; i < length; ++i) {
		text += digits[digest[i] >> 4];
		text += digits[digest[i] & 0x0F];
	}
	return text;
}

}  // namespace Plinth
}  // namespace Public
