// Byte helpers of the encoding: base64 (standard alphabet, padded), UTF-8 checking and JSON
// string escaping, all writing into storage the caller sized.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Zelmora {
namespace Protocol {
namespace detail {

constexpr size_t base64EncodedSize(size_t length) { return (length + 2) / 3 * 4; }
// Writes the base64EncodedSize(length) characters of data's base64 text to out.
void base64Write(const char* data, size_t length, char* out);

// The byte count text decodes to; false on a bad length or misplaced padding.
bool base64DecodedSize(std::string_view text, size_t& length);
// Writes the base64DecodedSize bytes of text to out; false on any character outside the alphabet.
bool base64DecodeInto(std::string_view text, char* out);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(const char* bytes, size_t length);

// Text as a JSON string: quotes, backslash and control characters escaped, the rest as is.
// jsonStringSize is the byte count that writeJsonString writes, quotes included.
size_t jsonStringSize(std::string_view text);
// Returns the end of what it wrote.
char* writeJsonString(std::string_view text, char* out);

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
