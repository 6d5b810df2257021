// Framework of a program that lives only as a notification-area icon: a hidden message
// window (a local server named after the window, which other processes find and post
// to), the icon with its popup menu built from a subclass's list, and balloons. The
// window, the menu and every virtual notification run on the GUI thread; showBalloon
// may be called from any thread.
#pragma once

#include "Plinth/Mutex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QMenu;

// Messages of the hidden window, with the values the tray's peers post.
enum PalletMessage : unsigned {
	PalletMessage_Create = 0x0001,
	PalletMessage_Destroy = 0x0002,
	PalletMessage_Close = 0x0010,
	// The icon's callback message; lParam carries the notification.
	PalletMessage_User = 0x0400,
	// The notification area was (re)created.
	PalletMessage_TaskbarCreated = 0xC001,
};

// lParam values of PalletMessage_User.
enum PalletNotification : long {
	PalletNotification_LeftButtonDown = 0x201,
	PalletNotification_LeftButtonDoubleClick = 0x203,
	PalletNotification_RightButtonDown = 0x204,
	// Posted by another process of the same program.
	PalletNotification_Activate = 0x464,
	PalletNotification_Exit = 0x465,
};

// One entry of a menu description: type 1 is a separator, anything else a command
// (id is what choosing it returns) or, with children, a submenu (id unused).
struct PalletMenuItem {
	int type = 0;
	int id = 0;
	std::wstring text;
	std::vector<PalletMenuItem> children;
};

// One entry of the menu as it stands.
struct PalletMenuEntry {
	int type = 0;
	int id = 0;
	std::wstring text;
	bool enabled = true;
	bool checked = false;
	std::vector<PalletMenuEntry> children;
};

class Pallet;

// What the framework needs of the desktop; the Qt one (QSystemTrayIcon) is made when
// none is given, tests give their own. Called with the pallet's icon lock held, on the
// GUI thread except showBalloon.
class PalletDesktop {
public:
	virtual ~PalletDesktop() {}
	// Called once by the pallet's window creation; the desktop reports mouse
	// notifications and a re-created notification area through pallet.handleMessage.
	virtual void attach(Pallet& pallet) = 0;
	virtual void detach() = 0;
	// Adds (or replaces) the icon; false when no notification area takes it.
	virtual bool addIcon(uint16_t iconId, const std::wstring& tip) = 0;
	virtual bool removeIcon() = 0;
	virtual bool showBalloon(uint16_t iconId, const std::wstring& title, const std::wstring& text, unsigned timeoutMs) = 0;
	// Shows menu at the cursor until the user chooses or dismisses; the chosen command
	// id, 0 when dismissed.
	virtual int trackPopupMenu(QMenu& menu) = 0;
	// Ends the process at once with code.
	virtual void endProcess(int code) = 0;
};

class Pallet {
public:
	// Lengths of the record's fixed text fields, terminating zero included.
	static const size_t TipLength = 128;
	static const size_t BalloonTextLength = 256;
	static const size_t BalloonTitleLength = 64;

	// name: the window's name and the icon's tool tip. desktop may be null (the Qt one).
	explicit Pallet(const std::wstring& name, const std::shared_ptr<PalletDesktop>& desktop = nullptr);
	// Removes the icon, ends the message loop and releases the window.
	virtual ~Pallet();
	Pallet(const Pallet&) = delete;
	Pallet& operator=(const Pallet&) = delete;

	virtual uint16_t iconId() = 0;
	virtual void menuItems(std::vector<PalletMenuItem>& items) = 0;
	virtual void onCreated() {}
	virtual void onMenuRebuilt() {}
	virtual void onActivate() {}
	virtual void onLeftButtonDown() {}
	virtual void onLeftButtonDoubleClick() {}
	virtual void onRightButtonDown() {}
	// id: the chosen command, 0 when the menu was dismissed.
	virtual void onMenuClick(int id) { (void)id; }
	virtual bool run() { return messageLoop(); }
	// Texts are cut to the record's fields. True when the desktop took the balloon.
	virtual bool showBalloon(const std::wstring& title, const std::wstring& text, unsigned timeoutMs);

	// Creates the window (needs the Qt application object) and runs the loop until quit;
	// false when the window cannot be created.
	bool messageLoop();
	// Removes the icon and ends the message loop.
	void quit();
	// The window procedure: every message of the window, from peers and the desktop.
	// -1 while there is no window (before messageLoop made it, after it closed), else 0.
	long handleMessage(unsigned message, long lParam);

	const std::wstring& name() const { return name_; }
	// The menu as it stands; empty while there is none.
	std::vector<PalletMenuEntry> menuEntries() const;

	// Posts a message to the window of that name, maybe in another process; false when no
	// such window exists. Nothing waits for it to be handled.
	static bool postMessage(const std::wstring& windowName, unsigned message, long lParam);
	// True when a window of that name exists.
	static bool findWindow(const std::wstring& windowName);

protected:
	// Shows the popup menu (rebuilt first when it was destroyed) and hands the choice to onMenuClick.
	void showPopupMenu();
	// Drops the menu, so that the next showPopupMenu builds it anew.
	void destroyMenu();
	bool hasMenu() const;
	// By command id; false when there is no menu or no such command.
	bool enableMenuItem(int id, bool enabled);
	bool checkMenuItem(int id, bool checked);
	PalletDesktop& desktop() { return *desktop_; }

private:
	void onWindowCreate();
	void onWindowDestroy();
	void buildMenu();

	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
	std::wstring name_;
	std::shared_ptr<PalletDesktop> desktop_;
	// Serializes every use of the icon: adding, removing, balloons.
	Public::Plinth::Mutex iconMutex_;
};
