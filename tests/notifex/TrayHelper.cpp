// The tray program for cross-process tests: Notifex itself, with a desktop that writes
// what the tray asks of it to the file NOTIFEX_TEST_EVENTS, one line each:
//   icon add ID TIP | icon remove | balloon TITLE|TEXT|MS | popup | exit CODE
// Popups are dismissed, except that with NOTIFEX_TEST_MENU_CHOICE set the first popup
// chooses that menu id (the test hook that clicks the tray's own menu). The exit code is
// Notifex's. With NOTIFEX_TEST_AS_NOBODY set, root first becomes the account "nobody",
// which has no rights on the service registry.
// "notifex_tray_helper --right-click" instead posts a right click to the running tray's
// icon (what the notification area sends it) and exits with 0 when the tray took it.
#include "KvoPallet.h"
#include "NotifexMain.h"
#include "Pallet.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/StringEx.h"

#include <QCoreApplication>
#include <grp.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

using namespace Public::Plinth;

namespace {

class RecordingDesktop : public PalletDesktop {
public:
	void attach(Pallet&) override {}
	void detach() override {}
	bool addIcon(uint16_t iconId, const std::wstring& tip) override {
		record("icon add " + std::to_string(iconId) + " " + StringEx::wstring2string(tip));
		return true;
	}
	bool removeIcon() override {
		record("icon remove");
		return true;
	}
	bool showBalloon(uint16_t, const std::wstring& title, const std::wstring& text, unsigned timeoutMs) override {
		record("balloon " + StringEx::wstring2string(title) + "|" + StringEx::wstring2string(text) + "|" + std::to_string(timeoutMs));
		return true;
	}
	int trackPopupMenu(QMenu&) override {
		record("popup");
		const char* choice = std::getenv("NOTIFEX_TEST_MENU_CHOICE");
		if (choice == nullptr || chosen_) return 0;
		chosen_ = true;
		return std::atoi(choice);
	}
	void endProcess(int code) override {
		record("exit " + std::to_string(code));
		PlinthSystem::uninit();
		std::_Exit(code);
	}

private:
	void record(const std::string& line) {
		std::lock_guard<std::mutex> lock(mutex_);
		const char* path = std::getenv("NOTIFEX_TEST_EVENTS");
		if (path == nullptr) return;
		std::ofstream events(path, std::ios::app);
		events << line << "\n";
	}

	std::mutex mutex_;
	bool chosen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
	if (argc == 2 && std::string(argv[1]) == "--right-click") {
		// The tray's window is a local socket.
		QCoreApplication application(argc, argv);
		return Pallet::postMessage(KvoPallet::trayName(), PalletMessage_User, PalletNotification_RightButtonDown) ? 0 : 1;
	}
	if (std::getenv("NOTIFEX_TEST_AS_NOBODY") != nullptr && ::geteuid() == 0) {
		if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
	}
	return notifexMain(argc, argv, std::make_shared<RecordingDesktop>());
}
