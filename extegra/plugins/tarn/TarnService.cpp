/*
 * Binds a login to one site and one session. login finds the site, waits out its delay and checks
 * the account before it takes the mutex, so isOnline and getDoors do not wait for a slow login.
 */
#include "TarnService.h"

#include <thread>

namespace Tarn {

using Public::Plinth::ErrorInfo;

TarnService::~TarnService() { logout(); }

ErrorInfo TarnService::logout() {
	std::lock_guard<std::mutex> lock(mutex_);
	// Doors handed out earlier share this session object, so the flag has to be cleared; dropping
	// the pointer alone would leave them working.
	if (session_) session_->alive = false;
	session_.reset();
	site_.reset();
	doors_.clear();
	return ErrorInfo();
}

bool TarnService::isOnline() {
	std::lock_guard<std::mutex> lock(mutex_);
	return site_ != nullptr;
}

ErrorInfo TarnService::login(const std::string& address, int32_t port, const std::string& user, const std::string& password,
							 uint32_t timeoutMs) {
	std::shared_ptr<Site> site = sites_->find(address, port);
	if (!site) return ErrorInfo(TarnError_NoSite, "no site at " + address + ":" + std::to_string(port));
	// With loginDelayMs 500, a time-out of 500 still goes on, while 499 sleeps 499 ms and fails.
	if (site->loginDelayMs > timeoutMs) {
		std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
		return ErrorInfo(TarnError_Timeout, "the site did not answer in time");
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(site->loginDelayMs));
	if (!TarnSites::accepts(*site, user, password)) return ErrorInfo(TarnError_Refused, "user or password refused");

	std::lock_guard<std::mutex> lock(mutex_);
	// A repeated login to the same site keeps the session and door objects, so callers holding
	// doors are not cut off.
	if (site_ == site && session_) return ErrorInfo();
	if (session_) session_->alive = false;
	site_ = site;
	session_ = std::make_shared<Session>();
	doors_.clear();
	for (const std::shared_ptr<DoorState>& state : site->doors)
		doors_[state->id] = std::make_shared<TarnDoor>(sites_, state, session_);
	return ErrorInfo();
}

TarnService::DoorMap TarnService::getDoors() {
	std::lock_guard<std::mutex> lock(mutex_);
	return doors_;
}

}  // namespace Tarn
