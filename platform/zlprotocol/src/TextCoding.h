// Byte helpers of the encoding: base64 (standard alphabet, padded) and UTF-8 checking.
#pragma once

#include <string>

namespace Zelmora {
namespace Protocol {
namespace detail {

std::string base64Encode(const char* data, size_t length);
// False on any character outside the alphabet, a bad length or misplaced padding.
bool base64Decode(const std::string& text, std::string& bytes);
// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(const std::string& bytes);

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
