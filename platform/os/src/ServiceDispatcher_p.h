// The running service's end of the control socket (ServiceDispatcher_posix.cpp).
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Os {
namespace detail {

// Listens on the service's control socket; one control at a time, on the thread that
// calls next(). wake() may be called from any thread.
class ControlChannel {
public:
	ControlChannel();
	// Closes the socket and removes its file.
	~ControlChannel();
	ControlChannel(const ControlChannel&) = delete;
	ControlChannel& operator=(const ControlChannel&) = delete;

	// Replaces a stale socket file; only this account (and root) may connect.
	Public::Plinth::ErrorInfo open(const std::string& socketPath);
	// Waits for a control or wake(). True with a control in control; allowed is false
	// for a peer of another account (answer it with the fault).
	bool next(uint32_t& control, bool& allowed);
	// Answers the control that next() returned and closes that connection.
	void reply(const std::string& text);
	void wake();

private:
	friend class TerminateSignal;
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

// SIGTERM as a control for the channel's loop: while installed, the signal wakes next()
// and take() tells it came. One at a time per process.
class TerminateSignal {
public:
	TerminateSignal() {}
	// Puts the previous action back.
	~TerminateSignal();
	TerminateSignal(const TerminateSignal&) = delete;
	TerminateSignal& operator=(const TerminateSignal&) = delete;

	Public::Plinth::ErrorInfo install(ControlChannel& channel);
	// True once for each SIGTERM since the last call.
	bool take();

private:
	bool installed_ = false;
	struct sigaction* previous_ = nullptr;
};

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
