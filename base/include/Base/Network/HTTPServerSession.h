// One request of the HTTP server with its response. Copies share both.
#pragma once

#include <memory>

#include "Base/Network/HTTPServerRequest.h"
#include "Base/Network/HTTPServerResponse.h"

namespace Public {
namespace Network {

class HTTPServerSession {
public:
	HTTPServerSession() {}
	HTTPServerSession(const std::shared_ptr<HTTPServerRequest>& req, const std::shared_ptr<HTTPServerResponse>& resp)
		: request(req), response(resp) {}
	HTTPServerSession(const HTTPServerSession& other) : request(other.request), response(other.response) {}
	HTTPServerSession& operator=(const HTTPServerSession& other) {
		request = other.request;
		response = other.response;
		return *this;
	}

	std::shared_ptr<HTTPServerRequest> request;
	std::shared_ptr<HTTPServerResponse> response;
};

}  // namespace Network
}  // namespace Public
