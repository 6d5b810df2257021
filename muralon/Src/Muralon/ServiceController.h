// The wall client's handle on its own service: register, start, stop, query and delete
// it through the service registry. Results are ErrorInfo (code -1 without a service
// handle, else the registry's error). Holds no lock: one thread at a time per object.
#pragma once

#include <memory>
#include <string>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Muralon {

class ServiceController {
public:
	// name: the client service name; executablePath: the program's full path, no arguments.
	ServiceController(const std::string& name, const std::wstring& executablePath);
	virtual ~ServiceController();
	ServiceController(const ServiceController&) = delete;
	ServiceController& operator=(const ServiceController&) = delete;

	std::string name() const;
	// The path in double quotes, as the service is registered with it.
	std::string imagePath() const;

	// Opens the registry with full rights and the service, each when not yet open. An
	// access-denied result carries Os::ServiceFault::AccessDenied.
	Public::Plinth::ErrorInfo open();
	// Registers the service (own process, automatic start, system account) with the image path.
	Public::Plinth::ErrorInfo create();
	// Makes sure the service is registered with the image path (re-creates it otherwise).
	Public::Plinth::ErrorInfo install();
	bool isRunning();
	// Starts the service unless it runs; does not wait for it.
	Public::Plinth::ErrorInfo runService();
	// Sends the stop control.
	Public::Plinth::ErrorInfo stopService();
	// Sends the stop control and deletes the service; the handle stays open.
	Public::Plinth::ErrorInfo remove();
	Public::Plinth::ErrorInfo close();

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

}  // namespace Muralon
}  // namespace Zelmora
