// Sends and fetches e-mail. Implemented by the library's e-mail part, which this
// build leaves out: no program uses it. Results arrive on a thread of the library;
// copies share the client.
#pragma once

#include <memory>
#include <string>

#include "Base/Function.h"
#include "Base/Network/EmailMessage.h"
#include "Plinth/ErrorInfo.h"

namespace Public {
namespace Network {

class EmailClient {
public:
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&)> DoneCallback;
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&, const std::shared_ptr<EmailMessage>&)>
		FetchedCallback;

	EmailClient(const EmailClient& other) : data_(other.data_) {}
	EmailClient& operator=(const EmailClient& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~EmailClient();

	virtual Public::Plinth::ErrorInfo asyncLogin(const std::string& server, const std::string& user,
												 const std::string& password, const DoneCallback& done);
	virtual Public::Plinth::ErrorInfo asyncSubmit(const std::shared_ptr<EmailMessage>& message, const DoneCallback& done);
	virtual Public::Plinth::ErrorInfo asyncFetch(unsigned index, const FetchedCallback& fetched);

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
