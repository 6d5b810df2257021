#include "TextCoding.h"

#include <cstdint>

namespace Zelmora {
namespace Protocol {
namespace detail {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c) {
	if (c >= 'A' && c <= 'Z') return c - 'A';
	if (c >= 'a' && c <= 'z') return c - 'a' + 26;
	if (c >= '0' && c <= '9') return c - '0' + 52;
	if (c == '+') return 62;
	if (c == '/') return 63;
	return -1;
}

}  // namespace

std::string base64Encode(const char* data, size_t length) {
	const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
	std::string out;
	out.reserve((length + 2) / 3 * 4);
	size_t i = 0;
	for (; i + 3 <= length; i += 3) {
		uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
		out.push_back(kAlphabet[(group >> 18) & 63]);
		out.push_back(kAlphabet[(group >> 12) & 63]);
		out.push_back(kAlphabet[(group >> 6) & 63]);
		out.push_back(kAlphabet[group & 63]);
	}
	size_t rest = length - i;
	if (rest > 0) {
		uint32_t group = uint32_t(in[i]) << 16;
		if (rest == 2) group |= uint32_t(in[i + 1]) << 8;
		out.push_back(kAlphabet[(group >> 18) & 63]);
		out.push_back(kAlphabet[(group >> 12) & 63]);
		out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
		out.push_back('=');
	}
	return out;
}

bool base64Decode(const std::string& text, std::string& bytes) {
	if (text.size() % 4 != 0) return false;
	std::string out;
	out.reserve(text.size() / 4 * 3);
	for (size_t i = 0; i < text.size(); i += 4) {
		bool last = i + 4 == text.size();
		int padding = 0;
		if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
		uint32_t group = 0;
		for (size_t k = 0; k < 4; ++k) {
			int value = 0;
			if (k < 4 - size_t(padding)) {
				value = base64Value(static_cast<unsigned char>(text[i + k]));
				if (value < 0) return false;
			}
			group = (group << 6) | uint32_t(value);
		}
		out.push_back(char((group >> 16) & 0xff));
		if (padding < 2) out.push_back(char((group >> 8) & 0xff));
		if (padding < 1) out.push_back(char(group & 0xff));
	}
	bytes.swap(out);
	return true;
}

bool isValidUtf8(const std::string& bytes) {
	const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
	size_t n = bytes.size();
	size_t i = 0;
	while (i < n) {
		unsigned char c = s[i];
		if (c < 0x80) {
			++i;
			continue;
		}
		size_t extra = 0;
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

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
