// String helpers. Case-insensitive operations fold ASCII letters only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Public {
namespace Plinth {

class StringEx {
public:
	static bool iequals(const std::string& a, const std::string& b);
	// Position of the first occurrence of part in text ignoring case; (unsigned)-1
	// when absent. The empty part is found at 0.
	static unsigned indexOfByCase(const std::string& text, const std::string& part);
	// The parts between separators, empty parts kept: "a,,b" gives "a", "", "b" and
	// "a," gives "a", "". The empty text gives no parts; an empty separator gives
	// the whole text as one part.
	static std::vector<std::string> split(const std::string& text, const std::string& separator);
	// <0, 0 or >0 as a orders before, equal to or after b ignoring case; null counts
	// as the empty text.
	static int strcasecmp(const char* a, const char* b);
	static int strcasecmp(const std::string& a, const std::string& b);
	// The same over at most n characters.
	static int strncasecmp(const char* a, const char* b, size_t n);
	static int strncasecmp(const std::string& a, const std::string& b, size_t n);
	// UTF-8 to wide characters and back. Invalid input (bad bytes, surrogates, values
	// beyond U+10FFFF) becomes U+FFFD; never throws.
	static std::wstring string2wstring(const std::string& text);
	static std::string wstring2string(const std::wstring& text);
};

}  // namespace Plinth
}  // namespace Public
