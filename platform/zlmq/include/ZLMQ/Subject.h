// Addressing on the broker: a request to the server goes to "zl.srv.<topic>", one to a
// client to "zl.cli.<role>.<name>.<topic>", every name and topic encoded as one
// subject token. The one helper both the clients and the simulator use.
#pragma once

#include "ZLMQ/ZLMQDefine.h"

#include <string>

namespace Zelmora {
namespace MQ {

// An identity on the broker: a role and a name (any bytes). The central server is
// addressed by its role alone.
struct Address {
	KvoProtoZLMQRoleType role = KvoProtoZLMQRoleType_Unknown;
	std::string name;

	Address() {}
	Address(KvoProtoZLMQRoleType roleType, const std::string& identity) : role(roleType), name(identity) {}
	static Address server() { return Address(KvoProtoZLMQRoleType_CentralServer, std::string()); }
	bool isServer() const { return role == KvoProtoZLMQRoleType_CentralServer; }
	bool operator==(const Address& other) const { return role == other.role && (isServer() || name == other.name); }
	bool operator!=(const Address& other) const { return !(*this == other); }
};

class Subject {
public:
	// Bytes to one subject token and back. Letters, digits, '-' and '_' stay; every
	// other byte becomes "%HH" (upper-case hex); the empty string is "%". Decoding
	// accepts exactly what encoding produces and fails on anything else.
	static std::string encodeToken(const std::string& bytes);
	static bool decodeToken(const std::string& token, std::string& bytes);

	// The subject a request on topic to the addressee travels on.
	static std::string make(const Address& to, const std::string& topic);
	// Inverse of make; false for a subject that make cannot produce.
	static bool parse(const std::string& subject, Address& to, std::string& topic);

	// The sender identity as carried in a message header: "<role>.<name token>".
	static std::string addressText(const Address& address);
	static bool parseAddressText(const std::string& text, Address& address);
};

}  // namespace MQ
}  // namespace Zelmora
