// The client service's watchdog: every 3000 ms (first at once) it looks for the host
// mapping and launches this executable with "/host" into the session when the mapping
// is absent. The probe runs on the core library's timer thread; release the watchdog
// to stop it (waits for a probe in progress).
#pragma once

#include <memory>
#include <string>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Muralon {

class WatchDog {
public:
	// name: the client service name, which names the host mapping.
	explicit WatchDog(const std::string& name);
	virtual ~WatchDog();
	WatchDog(const WatchDog&) = delete;
	WatchDog& operator=(const WatchDog&) = delete;

	// Starts the probe timer; always code 0.
	Public::Plinth::ErrorInfo start();
	// The probe (timer thread).
	void onPoolTimerProc(unsigned long param);
	// Launches a host; the result is not examined (the next probe tries again).
	void startHost();
	// Word 1 of the host mapping, 0 when there is none.
	int getHostPid();

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

}  // namespace Muralon
}  // namespace Zelmora
