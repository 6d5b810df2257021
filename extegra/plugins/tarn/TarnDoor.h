// One door of a Tarn site, reached through one login session.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "TarnSites.h"
#include "ThirdParty_Abstract/ThirdPartyDoor.h"

namespace Tarn {

// A login's session: its doors work while it lasts.
struct Session {
	std::atomic<bool> alive{true};
};

class TarnDoor : public Kvo::ThirdParty_Abstract::ThirdPartyDoor {
public:
	TarnDoor(const std::shared_ptr<TarnSites>& sites, const std::shared_ptr<DoorState>& state,
			 const std::shared_ptr<Session>& session)
		: sites_(sites), state_(state), session_(session) {}

	bool canOpenFor() override;
	std::string getId() override;
	Public::Plinth::ErrorInfo getStatus(bool* state, bool* open, uint32_t timeoutMs) override;
	Public::Plinth::ErrorInfo getName(std::string& name, uint32_t timeoutMs) override;
	Public::Plinth::ErrorInfo open(uint32_t timeoutMs) override;
	Public::Plinth::ErrorInfo openFor(uint32_t keepOpenSeconds, uint32_t mode) override;
	Public::Plinth::ErrorInfo close(uint32_t timeoutMs) override;

private:
	// Called with the door mutex held: ends a timed opening that has run out.
	void settleLocked();
	Public::Plinth::ErrorInfo command(bool open);
	// A command's own duration (delayMs), outside every lock.
	void takeTime();

	std::shared_ptr<TarnSites> sites_;
	std::shared_ptr<DoorState> state_;
	std::shared_ptr<Session> session_;
};

}  // namespace Tarn
