// URL records of the header contract: the credentials part of a URL, and the
// (empty) encoding helper.
#pragma once

#include <string>
#include <utility>

namespace Public {
namespace Plinth {

class URL {
public:
	// User name and password as given; kept in memory only.
	struct AuthenInfo {
		std::string username;
		std::string password;

		AuthenInfo() {}
		AuthenInfo(const std::string& username, const std::string& password)
			: username(username), password(password) {}
		AuthenInfo(const AuthenInfo& other) : username(other.username), password(other.password) {}
		AuthenInfo(AuthenInfo&& other) : username(std::move(other.username)), password(std::move(other.password)) {}
		AuthenInfo& operator=(const AuthenInfo& other) {
			if (this != &other) {
				username = other.username;
				password = other.password;
			}
			return *this;
		}
		AuthenInfo& operator=(AuthenInfo&& other) {
			if (this != &other) {
				username = std::move(other.username);
				password = std::move(other.password);
			}
			return *this;
		}
		~AuthenInfo() {}
	};
};

class URLEncoding {
public:
	URLEncoding() {}
	~URLEncoding() {}
};

}  // namespace Plinth
}  // namespace Public
