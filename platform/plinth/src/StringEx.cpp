/*
 * Compares, searches and splits byte strings and converts between UTF-8 and wide strings. Case
 * folding covers ASCII letters only, so bytes from 0x80 up must match exactly. The strcasecmp and
 * strncasecmp forms share one loop that ends at a NUL, whereas iequals and indexOfByCase go by
 * size and see past embedded NULs. Both conversions put U+FFFD in place of invalid input instead
 * of failing.
 */
#include "Plinth/StringEx.h"

#include <cstdint>

namespace Public {
namespace Plinth {

static_assert(sizeof(wchar_t) == 4, "wide strings hold one code point per character here");

namespace {

inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Returns -1, 0 or 1 and treats a null pointer as an empty string. Bytes compare as unsigned, so
// 0x80 and above sort after ASCII. The loop ends at the first difference or common NUL, so n may
// exceed both lengths.
int compareFolded(const char* a, const char* b, size_t n) {
	if (a == nullptr) a = "";
	if (b == nullptr) b = "";
	for (size_t i = 0; i < n; ++i) {
		unsigned char x = lower(static_cast<unsigned char>(a[i]));
		unsigned char y = lower(static_cast<unsigned char>(b[i]));
		if (x != y) return x < y ? -1 : 1;
		if (x == 0) return 0;
	}
	return 0;
}

const uint32_t replacement = 0xFFFD;

// Callers must already have replaced surrogates and values above 0x10FFFF, as nothing is checked
// here. For example, 0xE9 takes the two-byte branch and gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
// 0xA9.
void appendUtf8(std::string& out, uint32_t code) {
	if (code < 0x80) {
		out += static_cast<char>(code);
	} else if (code < 0x800) {
		out += static_cast<char>(0xC0 | (code >> 6));
		out += static_cast<char>(0x80 | (code & 0x3F));
	} else if (code < 0x10000) {
		out += static_cast<char>(0xE0 | (code >> 12));
		out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (code & 0x3F));
	} else {
		out += static_cast<char>(0xF0 | (code >> 18));
		out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
		out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (code & 0x3F));
	}
}

}  // namespace

bool StringEx::iequals(const std::string& a, const std::string& b) {
	if (a.size() != b.size()) return false;
	for (size_t i = 0; i < a.size(); ++i)
		if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
	return true;
}

// Not found is the largest unsigned value, so test against that and not for a negative result. An
// empty part matches at 0.
unsigned StringEx::indexOfByCase(const std::string& text, const std::string& part) {
	if (part.size() > text.size()) return static_cast<unsigned>(-1);
	for (size_t start = 0; start + part.size() <= text.size(); ++start) {
		size_t i = 0;
		while (i < part.size() &&
			   lower(static_cast<unsigned char>(text[start + i])) == lower(static_cast<unsigned char>(part[i])))
			++i;
		if (i == part.size()) return static_cast<unsigned>(start);
	}
	return static_cast<unsigned>(-1);
}

// Empty pieces are kept: "a,,b," split on "," gives "a", "", "b" and "". Empty text gives no
// pieces at all.
std::vector<std::string> StringEx::split(const std::string& text, const std::string& separator) {
	std::vector<std::string> parts;
	if (text.empty()) return parts;
	// An empty separator would be found at start every time, and the loop below would never
	// advance.
	if (separator.empty()) {
		parts.push_back(text);
		return parts;
	}
	size_t start = 0;
	for (;;) {
		size_t found = text.find(separator, start);
		if (found == std::string::npos) {
			parts.push_back(text.substr(start));
			return parts;
		}
		parts.push_back(text.substr(start, found - start));
		start = found + separator.size();
	}
}

int StringEx::strcasecmp(const char* a, const char* b) { return compareFolded(a, b, static_cast<size_t>(-1)); }

int StringEx::strcasecmp(const std::string& a, const std::string& b) {
	return compareFolded(a.c_str(), b.c_str(), static_cast<size_t>(-1));
}

int StringEx::strncasecmp(const char* a, const char* b, size_t n) { return compareFolded(a, b, n); }

int StringEx::strncasecmp(const std::string& a, const std::string& b, size_t n) {
	return compareFolded(a.c_str(), b.c_str(), n);
}

std::wstring StringEx::string2wstring(const std::string& text) {
	std::wstring out;
	out.reserve(text.size());
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
	size_t size = text.size();
	size_t i = 0;
	while (i < size) {
		unsigned char lead = bytes[i];
		if (lead < 0x80) {
			out += static_cast<wchar_t>(lead);
			++i;
			continue;
		}
		size_t needed;
		uint32_t code;
		unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
		// 0xC0 and 0xC1 could only begin overlong forms, so they go to the replacement branch
		// along with stray continuation bytes.
		if (lead >= 0xC2 && lead <= 0xDF) {
			needed = 1;
			code = lead & 0x1F;
		} else if (lead >= 0xE0 && lead <= 0xEF) {
			needed = 2;
			code = lead & 0x0F;
			if (lead == 0xE0) low = 0xA0;  // overlong
			if (lead == 0xED) high = 0x9F; // surrogates
		} else if (lead >= 0xF0 && lead <= 0xF4) {
			needed = 3;
			code = lead & 0x07;
			if (lead == 0xF0) low = 0x90;  // overlong
			if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
		} else {
			out += static_cast<wchar_t>(replacement);
			++i;
			continue;
		}
		// A broken sequence is replaced once and reading resumes at the byte that broke it.
		size_t taken = 1;
		bool complete = true;
		for (; taken <= needed; ++taken) {
			if (i + taken >= size) {
				complete = false;
				break;
			}
			unsigned char next = bytes[i + taken];
			unsigned char min = taken == 1 ? low : 0x80;
			unsigned char max = taken == 1 ? high : 0xBF;
			if (next < min || next > max) {
				complete = false;
				break;
			}
			code = (code << 6) | (next & 0x3F);
		}
		out += static_cast<wchar_t>(complete ? code : replacement);
		// taken counts the lead and the accepted bytes only: E2 82 41 stops with taken at 2,
		// giving U+FFFD and then 'A'.
		i += taken;
	}
	return out;
}

std::string StringEx::wstring2string(const std::wstring& text) {
	std::string out;
	out.reserve(text.size());
	for (wchar_t c : text) {
		uint32_t code = static_cast<uint32_t>(c);
		if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = replacement;
		appendUtf8(out, code);
	}
	return out;
}

}  // namespace Plinth
}  // namespace Public
