/*
 * Converts bytes to and from base64, checks UTF-8 and writes escaped JSON string literals. The
 * work comes in pairs: a size function tells the caller how much room is needed, then a second
 * function writes through a bare pointer without any bounds check, so the size must be obtained
 * first. Three lookup tables built at compile time or held as constants drive the per-byte
 * decisions, and nothing here allocates or keeps state between calls.
 */
#include "TextCoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace Zelmora {
namespace Protocol {
namespace detail {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for the alphabet, 0xff for everything else (padding included).
constexpr std::array<uint8_t, 256> makeBase64Values() {
	std::array<uint8_t, 256> values{};
	for (auto& value : values) value = 0xff;
	for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = uint8_t(i);
	return values;
}
constexpr std::array<uint8_t, 256> kBase64Values = makeBase64Values();

const char kHex[] = "0123456789abcdef";

}  // namespace

// Needs room for four characters per started group of three bytes and adds no terminator. The two
// bytes "Ma" form the group 0x4d6100, whose sextets 19, 22 and 4 give "TWE=".
void base64Write(const char* data, size_t length, char* o) {
	const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
	size_t i = 0;
	for (; i + 3 <= length; i += 3) {
		uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
		o[0] = kAlphabet[(group >> 18) & 63];
		o[1] = kAlphabet[(group >> 12) & 63];
		o[2] = kAlphabet[(group >> 6) & 63];
		o[3] = kAlphabet[group & 63];
		o += 4;
	}
	size_t rest = length - i;
	if (rest > 0) {
		uint32_t group = uint32_t(in[i]) << 16;
		if (rest == 2) group |= uint32_t(in[i + 1]) << 8;
		o[0] = kAlphabet[(group >> 18) & 63];
		o[1] = kAlphabet[(group >> 12) & 63];
		o[2] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
		o[3] = '=';
	}
}

// Looks only at the length and the trailing '=' signs; the alphabet is left to base64DecodeInto.
// "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes, and empty text gives 0.
bool base64DecodedSize(std::string_view text, size_t& length) {
	if (text.size() % 4 != 0) return false;
	size_t padding = 0;
	if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
	length = text.size() / 4 * 3 - padding;
	return true;
}

// The text length must be a multiple of four, as base64DecodedSize checks, or n - 4 below could
// wrap around. On failure out may already hold some decoded bytes.
bool base64DecodeInto(std::string_view text, char* out) {
	const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
	size_t n = text.size();
	if (n == 0) return true;
	// Every quartet but the last has no padding; an '=' there is outside the alphabet.
	size_t whole = n - 4;
	// Valid values stay below 64 and the 0xff marker has bit 7 set, so OR-ing them all lets one
	// test after the loop replace a branch per quartet.
	uint32_t bad = 0;
	for (size_t i = 0; i < whole; i += 4) {
		uint32_t a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]], c = kBase64Values[in[i + 2]],
				 d = kBase64Values[in[i + 3]];
		bad |= a | b | c | d;
		uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
		out[0] = char(group >> 16);
		out[1] = char(group >> 8);
		out[2] = char(group);
		out += 3;
	}
	if (bad & 0x80) return false;
	const unsigned char* last = in + whole;
	size_t padding = last[3] == '=' ? (last[2] == '=' ? 2 : 1) : 0;
	uint32_t group = 0;
	// Padding enters as zero bits so that the real sextets keep their places in the group. An '='
	// anywhere else, as in "AB=C", is looked up like other characters and rejected.
	for (size_t k = 0; k < 4; ++k) {
		uint32_t value = 0;
		if (k < 4 - padding) {
			value = kBase64Values[last[k]];
			if (value & 0x80) return false;
		}
		group = (group << 6) | value;
	}
	out[0] = char(group >> 16);
	if (padding < 2) out[1] = char(group >> 8);
	if (padding < 1) out[2] = char(group);
	return true;
}

bool isValidUtf8(const char* bytes, size_t n) {
	const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
	size_t i = 0;
	while (i < n) {
		// Runs of ASCII eight bytes at a time.
		if (n - i >= 8) {
			uint64_t word;
			std::memcpy(&word, s + i, 8);
			// The mask picks the top bit of each byte; if one is set, the code below steps over a
			// single character before this test is tried again.
			if ((word & 0x8080808080808080ull) == 0) {
				i += 8;
				continue;
			}
		}
		unsigned char c = s[i];
		if (c < 0x80) {
			++i;
			continue;
		}
		size_t extra = 0;
		// Bounds of the first continuation byte. The narrowed cases refuse overlong forms (E0 80
		// 80), surrogates (ED A0 80) and values above U+10FFFF (F4 90 80 80).
		unsigned char low = 0x80, high = 0xbf;
		if (c >= 0xc2 && c <= 0xdf) {
			extra = 1;
		} else if (c >= 0xe0 && c <= 0xef) {
			extra = 2;
			if (c == 0xe0) low = 0xa0;
			if (c == 0xed) high = 0x9f;
		} else if (c >= 0xf0 && c <= 0xf4) {
			extra = 3;
			if (c == 0xf0) low = 0x90;
			if (c == 0xf4) high = 0x8f;
		} else {
			return false;
		}
		// Must come before the reads of s[i + 1] and beyond: a sequence cut off by the end of the
		// input is invalid.
		if (n - i - 1 < extra) return false;
		// Only the first continuation byte has the narrowed range.
		if (s[i + 1] < low || s[i + 1] > high) return false;
		for (size_t k = 2; k <= extra; ++k) {
			if (s[i + k] < 0x80 || s[i + k] > 0xbf) return false;
		}
		i += extra + 1;
	}
	return true;
}

namespace {

// Bytes that JSON strings carry escaped: 2 for the short forms, 6 for \u00XX, 0 for none.
constexpr std::array<uint8_t, 256> makeEscapeSizes() {
	std::array<uint8_t, 256> sizes{};
	for (int c = 0; c < 0x20; ++c) sizes[c] = 6;
	// Has to follow the loop above, because five of these are control characters whose 6 is
	// replaced by 2.
	for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) sizes[c] = 2;
	return sizes;
}
constexpr std::array<uint8_t, 256> kEscapeSizes = makeEscapeSizes();

}  // namespace

// Counts both quotes plus what each escape adds: a lone newline takes 1 + 2 + 1 = 4 bytes, a lone
// 0x01 takes 8.
size_t jsonStringSize(std::string_view text) {
	size_t size = text.size() + 2;
	for (unsigned char c : text) {
		if (kEscapeSizes[c]) size += kEscapeSizes[c] - 1;
	}
	return size;
}

// Copies unescaped stretches in one go and returns the position just past the closing quote. It
// does not check for UTF-8, which writeText does beforehand.
char* writeJsonString(std::string_view text, char* out) {
	*out++ = '"';
	const char* run = text.data();
	const char* end = text.data() + text.size();
	for (const char* p = run; p != end; ++p) {
		unsigned char c = static_cast<unsigned char>(*p);
		if (!kEscapeSizes[c]) continue;
		std::memcpy(out, run, size_t(p - run));
		out += p - run;
		run = p + 1;
		*out++ = '\\';
		// These cases must agree with kEscapeSizes, since writeText claims exactly jsonStringSize
		// bytes for long texts.
		switch (c) {
		case '"': *out++ = '"'; break;
		case '\\': *out++ = '\\'; break;
		case '\b': *out++ = 'b'; break;
		case '\f': *out++ = 'f'; break;
		case '\n': *out++ = 'n'; break;
		case '\r': *out++ = 'r'; break;
		case '\t': *out++ = 't'; break;
		default:
			*out++ = 'u';
			*out++ = '0';
			*out++ = '0';
			*out++ = kHex[c >> 4];
			*out++ = kHex[c & 15];
		}
	}
	// The stretch after the last escape, or the whole text if there was none.
	std::memcpy(out, run, size_t(end - run));
	out += end - run;
	*out++ = '"';
	return out;
}

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
