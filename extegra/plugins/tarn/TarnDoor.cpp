/*
 * Carries out door commands on a DoorState that outlives the login session. A command waits out
 * the door's delay, checks the session, then takes the shared door mutex to test failCode and
 * change the state. Timed openings have no timer of their own: getStatus applies an end that has
 * passed before it reports.
 */
#include "TarnDoor.h"

#include <thread>

namespace Tarn {

using Public::Plinth::ErrorInfo;

bool TarnDoor::canOpenFor() { return state_->timedOpen; }

std::string TarnDoor::getId() { return state_->id; }

void TarnDoor::settleLocked() {
	// After openFor(5) finishing at second 100, a status read at 104 still shows the door open,
	// and one at 105 or later closes it.
	if (state_->closeAtSet && std::chrono::steady_clock::now() >= state_->closeAt) {
		state_->open = false;
		state_->closeAtSet = false;
	}
}

ErrorInfo TarnDoor::getStatus(bool* state, bool* open, uint32_t timeoutMs) {
	(void)timeoutMs;
	if (!session_->alive) return ErrorInfo(TarnError_NotLoggedIn, "the session has ended");
	std::lock_guard<std::mutex> lock(sites_->doorMutex());
	settleLocked();
	// The state flag is true whenever the session is alive. Either pointer may be null if the
	// caller wants one flag.
	if (state != nullptr) *state = true;
	if (open != nullptr) *open = state_->open;
	return ErrorInfo();
}

ErrorInfo TarnDoor::getName(std::string& name, uint32_t timeoutMs) {
	(void)timeoutMs;
	if (!session_->alive) return ErrorInfo(TarnError_NotLoggedIn, "the session has ended");
	name = state_->name;
	return ErrorInfo();
}

void TarnDoor::takeTime() {
	if (state_->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(state_->delayMs));
}

ErrorInfo TarnDoor::command(bool open) {
	// The delay comes before the session check, so a logout during the wait makes the command
	// fail.
	takeTime();
	if (!session_->alive) return ErrorInfo(TarnError_NotLoggedIn, "the session has ended");
	std::lock_guard<std::mutex> lock(sites_->doorMutex());
	if (state_->failCode != 0) return ErrorInfo(state_->failCode, "the door refused the command");
	state_->open = open;
	// Cancels a pending timed end; otherwise a door opened by a plain open would still shut at the
	// old closeAt.
	state_->closeAtSet = false;
	return ErrorInfo();
}

ErrorInfo TarnDoor::open(uint32_t timeoutMs) {
	(void)timeoutMs;
	return command(true);
}

ErrorInfo TarnDoor::close(uint32_t timeoutMs) {
	(void)timeoutMs;
	return command(false);
}

ErrorInfo TarnDoor::openFor(uint32_t keepOpenSeconds, uint32_t mode) {
	(void)mode;
	takeTime();
	if (!session_->alive) return ErrorInfo(TarnError_NotLoggedIn, "the session has ended");
	std::lock_guard<std::mutex> lock(sites_->doorMutex());
	if (state_->failCode != 0) return ErrorInfo(state_->failCode, "the door refused the command");
	if (!state_->timedOpen) return ErrorInfo(TarnError_OpenForUnsupported, "this door cannot open for a time");
	state_->open = true;
	// Counted from after the delay: with delayMs 2000 and 5 seconds to keep open, the end falls
	// about 7 seconds after the call.
	state_->closeAt = std::chrono::steady_clock::now() + std::chrono::seconds(keepOpenSeconds);
	state_->closeAtSet = true;
	return ErrorInfo();
}

}  // namespace Tarn
