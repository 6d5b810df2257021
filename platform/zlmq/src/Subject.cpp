/*
 * Translates an address and topic into dot-separated NATS subject text and back. Bytes other than
 * letters, digits, '-' and '_' are escaped, so a dot in a name or topic cannot be taken for a
 * separator. The parsers accept one spelling per role number and token, and leave their output
 * arguments unchanged when they return false.
 */
#include "ZLMQ/Subject.h"

#include <cstdlib>
#include <vector>

namespace Zelmora {
namespace MQ {

namespace {

const char serverPrefix[] = "zl.srv.";
const char clientPrefix[] = "zl.cli.";

bool keptAsIs(unsigned char byte) {
	return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
		   byte == '_';
}

int hexValue(char digit) {
	if (digit >= '0' && digit <= '9') return digit - '0';
	if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
	return -1;  // lower case is not produced by encodeToken, so not accepted either
}

// Keeps empty pieces: "a..b" gives "a", "" and "b", and an empty text gives one empty token.
// parseRole() and decodeToken() then reject the empty ones.
std::vector<std::string> splitTokens(const std::string& text) {
	std::vector<std::string> tokens;
	size_t start = 0;
	for (;;) {
		size_t dot = text.find('.', start);
		tokens.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
		if (dot == std::string::npos) return tokens;
		start = dot + 1;
	}
}

bool parseRole(const std::string& token, KvoProtoZLMQRoleType& role) {
	// At most nine digits, so the largest value, 999999999, fits a 32-bit int and atoi cannot
	// overflow.
	if (token.empty() || token.size() > 9) return false;
	for (char c : token)
		if (c < '0' || c > '9') return false;
	if (token.size() > 1 && token[0] == '0') return false;  // one spelling per role
	role = static_cast<KvoProtoZLMQRoleType>(std::atoi(token.c_str()));
	return true;
}

}  // namespace

std::string Subject::encodeToken(const std::string& bytes) {
	static const char digits[] = "0123456789ABCDEF";
	// NATS subjects cannot hold an empty token, so empty input becomes a lone "%". A real percent
	// sign becomes "%25", which keeps the two apart.
	if (bytes.empty()) return "%";
	std::string token;
	token.reserve(bytes.size());
	for (unsigned char byte : bytes) {
		if (keptAsIs(byte)) {
			token.push_back(static_cast<char>(byte));
		} else {
			token.push_back('%');
			token.push_back(digits[byte >> 4]);
			token.push_back(digits[byte & 0x0F]);
		}
	}
	return token;
}

bool Subject::decodeToken(const std::string& token, std::string& bytes) {
	if (token == "%") {
		bytes.clear();
		return true;
	}
	if (token.empty()) return false;
	std::string decoded;
	decoded.reserve(token.size());
	for (size_t i = 0; i < token.size(); ++i) {
		unsigned char c = static_cast<unsigned char>(token[i]);
		if (keptAsIs(c)) {
			decoded.push_back(static_cast<char>(c));
			continue;
		}
		// An escape needs two more characters: in "a%2" the percent sign is at index 1, and 1 + 2
		// reaches the size 3, so the token is rejected.
		if (c != '%' || i + 2 >= token.size()) return false;
		int high = hexValue(token[i + 1]);
		int low = hexValue(token[i + 2]);
		if (high < 0 || low < 0) return false;
		unsigned char byte = static_cast<unsigned char>(high * 16 + low);
		if (keptAsIs(byte)) return false;  // encodeToken would have kept it
		decoded.push_back(static_cast<char>(byte));
		i += 2;
	}
	bytes.swap(decoded);
	return true;
}

// Topic "a.b" for the server gives "zl.srv.a%2Eb", three tokens; a client subject has five.
// parse() relies on these counts.
std::string Subject::make(const Address& to, const std::string& topic) {
	if (to.isServer()) return serverPrefix + encodeToken(topic);
	return clientPrefix + std::to_string(static_cast<int>(to.role)) + "." + encodeToken(to.name) + "." + encodeToken(topic);
}

bool Subject::parse(const std::string& subject, Address& to, std::string& topic) {
	std::vector<std::string> tokens = splitTokens(subject);
	if (tokens.size() < 3 || tokens[0] != "zl") return false;
	if (tokens[1] == "srv" && tokens.size() == 3) {
		std::string decodedTopic;
		if (!decodeToken(tokens[2], decodedTopic)) return false;
		to = Address::server();
		topic.swap(decodedTopic);
		return true;
	}
	if (tokens[1] != "cli" || tokens.size() != 5) return false;
	KvoProtoZLMQRoleType role;
	std::string name, decodedTopic;
	// The server is reached through the "srv" form only; taking its role here too would give it a
	// second spelling.
	if (!parseRole(tokens[2], role) || role == KvoProtoZLMQRoleType_CentralServer) return false;
	if (!decodeToken(tokens[3], name) || !decodeToken(tokens[4], decodedTopic)) return false;
	to = Address(role, name);
	topic.swap(decodedTopic);
	return true;
}

std::string Subject::addressText(const Address& address) {
	return std::to_string(static_cast<int>(address.role)) + "." + encodeToken(address.name);
}

// Unlike parse(), this lets the central server's role through.
bool Subject::parseAddressText(const std::string& text, Address& address) {
	std::vector<std::string> tokens = splitTokens(text);
	if (tokens.size() != 2) return false;
	KvoProtoZLMQRoleType role;
	std::string name;
	if (!parseRole(tokens[0], role) || !decodeToken(tokens[1], name)) return false;
	address = Address(role, name);
	return true;
}

}  // namespace MQ
}  // namespace Zelmora
