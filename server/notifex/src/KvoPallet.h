// The server's tray: keeps the server's service registered, starts and stops it from
// the icon's menu, switches the display language, shows the service state in balloons
// and warns about an occupied server port (checked every second on a timer thread).
// Lives on the GUI thread; one per process.
#pragma once

#include "Pallet.h"

#include <cstdint>
#include <memory>
#include <string>

class Language;
class ServiceHandler;

namespace Public {
namespace Plinth {
class Timer;
}
}  // namespace Public

class KvoPallet : public Pallet {
public:
	enum MenuId {
		MenuId_Start = 1,
		MenuId_Stop = 2,
		MenuId_Exit = 3,
		MenuId_Language = 4,
		MenuId_FirstLanguage = 5,
		MenuId_LastLanguage = 8,
	};

	// Registers the service (again, when its path differs); start: start it when the tray comes up.
	KvoPallet(bool start, const std::shared_ptr<Language>& language, const std::shared_ptr<PalletDesktop>& desktop = nullptr);
	~KvoPallet() override;

	uint16_t iconId() override { return 101; }
	void menuItems(std::vector<PalletMenuItem>& items) override;
	void onCreated() override;
	void onMenuRebuilt() override;
	void onActivate() override;
	void onLeftButtonDown() override { onRightButtonDown(); }
	void onLeftButtonDoubleClick() override { onRightButtonDown(); }
	void onRightButtonDown() override;
	void onMenuClick(int id) override;
	// False when another process of this program runs a tray (it is asked to show its
	// state) or the window cannot be made; true once the loop has ended.
	bool run() override;

	void _start();
	void updateMenuState();
	// Greys the entries by a state read already.
	void updateMenuState(int state);
	// After a stop: success when the service is stopped or gone, else its state and a
	// failure line in the log.
	void _reportStop(int state);
	void updateLanguageChecks();
	void showStateBalloon(int state);
	// The port timer's callback (timer thread): turns the module host's flag file into a
	// warning balloon, at most one per 10 s, and removes the file.
	void onPortTimer(unsigned long param);

	// The tray's window name: the OEM product name followed by " Tray".
	static std::wstring trayName();
	// True when more than one running process has that executable file name.
	static bool hasSecondProcess(const std::string& executableName);
	// The flag file that the module host writes when the server's port is taken.
	static std::string portFlagPath();
	// Time of the last port warning (Time::getCurrentMilliSecond), 0 before the first.
	static uint64_t lastPortWarningMs();
	static void setLastPortWarningMs(uint64_t ms);

private:
	bool start_;
	std::shared_ptr<ServiceHandler> serviceHandler_;
	std::shared_ptr<Language> language_;
	std::shared_ptr<Public::Plinth::Timer> portTimer_;
};
