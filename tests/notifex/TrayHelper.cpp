// The tray program for cross-process tests: Notifex itself, with a desktop that writes
// what the tray asks of it to the file NOTIFEX_TEST_EVENTS, one line each:
//   icon add ID TIP | icon remove | balloon TITLE|TEXT|MS | popup | exit CODE
// Popups are dismissed. The exit code is Notifex's.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "NotifexMain.h"
#include "Pallet.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/StringEx.h"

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
		return 0;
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
};

}  // namespace

int main(int argc, char** argv) { return notifexMain(argc, argv, std::make_shared<RecordingDesktop>()); }
