// The "/host" role: announces itself through the host mapping, keeps the client service
// running, keeps one SystemConnecter per server system the message-queue client knows,
// and hands the host information (version, machine, monitors) to them. All work after
// start runs on the core library's timer thread, one tick per 1000 ms.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Muralon {

class ServiceController;

class MuralonHost {
public:
	explicit MuralonHost(const std::shared_ptr<ServiceController>& serviceController);
	// stop, then the rest goes.
	virtual ~MuralonHost();
	MuralonHost(const MuralonHost&) = delete;
	MuralonHost& operator=(const MuralonHost&) = delete;

	// Mapping, host name, version, SDK object and the tick timer; the mapping's error
	// when it cannot be made (nothing else is made then).
	Public::Plinth::ErrorInfo start();
	// No tick runs after it returns; the connecters, the SDK object and the mapping go.
	// Always code 0.
	Public::Plinth::ErrorInfo stop();

	// The tick (timer thread).
	void onPoolTimerProc(unsigned long param);
	void refreshSystems();
	void updateHostInfo();
	Public::Plinth::ErrorInfo createHostMapping();

	std::string hostName() const;
	// The system ids that have a connecter now.
	std::vector<std::string> systemIds() const;

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

// The "/host" role's entry: 0 when another host runs, -1 when the host cannot start,
// otherwise it never returns.
int main_host();

}  // namespace Muralon
}  // namespace Zelmora
