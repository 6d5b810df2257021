// Byte helpers of the encoding: base64 (standard alphabet, padded), UTF-8 checking and JSON
// string escaping, all appending to or writing into storage the caller sized.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Zelmora {
namespace Protocol {
namespace detail {

constexpr size_t base64EncodedSize(size_t length) { return (length + 2) / 3 * 4; }
// Appends the base64 text of data to out.
void base64Append(const char* data, size_t length, std::string& out);

// The byte count text decodes to; false on a bad length or misplaced padding.
bool base64DecodedSize(std::string_view text, size_t& length);
// Writes the base64DecodedSize bytes of text to out; false on any character outside the alphabet.
bool base64DecodeInto(std::string_view text, char* out);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(const char* bytes, size_t length);

// Appends text as a JSON string: quotes, backslash and control characters escaped, the rest as is.
void appendJsonString(std::string_view text, std::string& out);

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
