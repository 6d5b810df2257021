// The head of an HTTP message: request line or status, and the header fields.
// Plain values: copies are deep; a moved-from head keeps no fields.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/URL.h"
#include "Plinth/Value.h"

namespace Public {
namespace Network {

// Header fields by name; each keeps the name as written and its values in order.
struct _HeaderS {
	struct Field {
		std::string name;
		std::vector<Public::Plinth::Value> values;
	};

	std::map<std::string, Field> fields;

	_HeaderS() {}
	_HeaderS(const _HeaderS& other) : fields(other.fields) {}
	_HeaderS(_HeaderS&& other) : fields(std::move(other.fields)) { other.fields.clear(); }
	_HeaderS& operator=(const _HeaderS& other) {
		if (this != &other) fields = other.fields;
		return *this;
	}
	_HeaderS& operator=(_HeaderS&& other) {
		if (this != &other) {
			fields = std::move(other.fields);
			other.fields.clear();
		}
		return *this;
	}
	~_HeaderS() {}
};

struct HTTPHeader {
	std::string method;
	Public::Plinth::URL url;
	Public::Plinth::URL::AuthenInfo authen;
	int statusCode = 0;
	std::string statusMessage;
	_HeaderS headers;

	HTTPHeader() {}
	HTTPHeader(const HTTPHeader& other)
		: method(other.method),
		  url(other.url),
		  authen(other.authen),
		  statusCode(other.statusCode),
		  statusMessage(other.statusMessage),
		  headers(other.headers) {}
	HTTPHeader(HTTPHeader&& other)
		: method(std::move(other.method)),
		  url(other.url),
		  authen(std::move(other.authen)),
		  statusCode(other.statusCode),
		  statusMessage(std::move(other.statusMessage)),
		  headers(std::move(other.headers)) {}
	HTTPHeader& operator=(const HTTPHeader& other) {
		if (this != &other) {
			method = other.method;
			url = other.url;
			authen = other.authen;
			statusCode = other.statusCode;
			statusMessage = other.statusMessage;
			headers = other.headers;
		}
		return *this;
	}
	HTTPHeader& operator=(HTTPHeader&& other) {
		if (this != &other) {
			method = std::move(other.method);
			url = other.url;
			authen = std::move(other.authen);
			statusCode = other.statusCode;
			statusMessage = std::move(other.statusMessage);
			headers = std::move(other.headers);
		}
		return *this;
	}
	~HTTPHeader() {}
};

}  // namespace Network
}  // namespace Public
