// A desktop for the tray framework that records what the tray asks of it: icons,
// balloons (from any thread), popups with the menu as it stood, and the process end.
// Popups answer with queued command ids, 0 (dismissed) when none is queued.
#pragma once

#include "Pallet.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One recorded showBalloon call. The icon id passed along with it is dropped, so tests cannot tell
// balloons apart by icon.
struct Balloon {
	std::wstring title;
	std::wstring text;
	unsigned timeoutMs = 0;
};

class FakeDesktop : public PalletDesktop {
public:
	// Keeps a borrowed pointer, used only to read the menu when a popup is asked for. After detach
	// a popup is still recorded, but with an empty menu.
	void attach(Pallet& pallet) override { pallet_ = &pallet; }
	void detach() override { pallet_ = nullptr; }
	bool addIcon(uint16_t iconId, const std::wstring& tip) override {
		std::lock_guard<std::mutex> lock(mutex_);
		++iconAdds_;
		iconId_ = iconId;
		tip_ = tip;
		iconShown_ = true;
		return true;
	}
	// Clears only the shown flag; iconId_ and tip_ keep the values of the last addIcon.
	bool removeIcon() override {
		std::lock_guard<std::mutex> lock(mutex_);
		iconShown_ = false;
		return true;
	}
	bool showBalloon(uint16_t iconId, const std::wstring& title, const std::wstring& text, unsigned timeoutMs) override {
		std::lock_guard<std::mutex> lock(mutex_);
		(void)iconId;
		balloons_.push_back(Balloon{title, text, timeoutMs});
		return true;
	}
	int trackPopupMenu(QMenu&) override {
		std::lock_guard<std::mutex> lock(mutex_);
		// Reads the menu while mutex_ is held. The mutex is not recursive, so menuEntries() must
		// not call back into this desktop or it would deadlock.
		popups_.push_back(pallet_ != nullptr ? pallet_->menuEntries() : std::vector<PalletMenuEntry>());
		if (choices_.empty()) return 0;
		int id = choices_.front();
		choices_.pop_front();
		return id;
	}
	// Only notes the code and returns, so the test process lives on and the caller's code after
	// this call still runs.
	void endProcess(int code) override {
		std::lock_guard<std::mutex> lock(mutex_);
		endCodes_.push_back(code);
	}

	void choose(int id) {
		std::lock_guard<std::mutex> lock(mutex_);
		choices_.push_back(id);
	}
	// Hands out a copy made under the lock, so a test can walk it while another thread adds
	// balloons.
	std::vector<Balloon> balloons() {
		std::lock_guard<std::mutex> lock(mutex_);
		return balloons_;
	}
	std::vector<std::vector<PalletMenuEntry>> popups() {
		std::lock_guard<std::mutex> lock(mutex_);
		return popups_;
	}
	std::vector<int> endCodes() {
		std::lock_guard<std::mutex> lock(mutex_);
		return endCodes_;
	}
	int iconAdds() {
		std::lock_guard<std::mutex> lock(mutex_);
		return iconAdds_;
	}
	bool iconShown() {
		std::lock_guard<std::mutex> lock(mutex_);
		return iconShown_;
	}
	uint16_t iconId() {
		std::lock_guard<std::mutex> lock(mutex_);
		return iconId_;
	}
	std::wstring tip() {
		std::lock_guard<std::mutex> lock(mutex_);
		return tip_;
	}

private:
	std::mutex mutex_;
	Pallet* pallet_ = nullptr;
	int iconAdds_ = 0;
	bool iconShown_ = false;
	uint16_t iconId_ = 0;
	std::wstring tip_;
	std::vector<Balloon> balloons_;
	std::vector<std::vector<PalletMenuEntry>> popups_;
	std::deque<int> choices_;
	std::vector<int> endCodes_;
};
