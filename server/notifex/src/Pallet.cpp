/*
 * Runs a tray program around one hidden window: messageLoop takes the window's name, attaches the
 * desktop, puts up the icon and menu, and then stays in the Qt event loop. Messages from peers
 * arrive through the window's signal and mouse notifications through the desktop, and both end in
 * handleMessage, which passes them to the subclass's virtual methods. The icon and its flag are
 * guarded by iconMutex_, while the menu has no lock and belongs to the GUI thread.
 */
#include "Pallet.h"

#include "Base/Guard.h"
#include "PalletWindow.h"
#include "Plinth/StringEx.h"
#include "QtPalletDesktop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

using namespace Public::Plinth;

namespace {

// How long a new window waits for a window of its name that was told to close.
const unsigned windowTakeOverMs = 3000;

// One place of the field is kept for the terminating zero: with fieldLength 64, a text of 63
// characters passes whole and one of 64 is cut to 63. fieldLength must be at least 1, or the
// subtraction wraps.
std::wstring cut(const std::wstring& text, size_t fieldLength) {
	return text.size() < fieldLength ? text : text.substr(0, fieldLength - 1);
}

void build(const std::vector<PalletMenuItem>& items, QMenu& menu) {
	for (const PalletMenuItem& item : items) {
		QString text = QString::fromStdWString(item.text);
		if (item.type == 1) {
			menu.addSeparator();
		} else if (item.children.empty()) {
			// The id travels as the action's data, where findCommand and the desktop's
			// trackPopupMenu read it back.
			menu.addAction(text)->setData(item.id);
		} else {
			build(item.children, *menu.addMenu(text));
		}
	}
}

// Searches depth first in menu order, so of two commands with the same id only the first is found.
// The isValid test matters for id 0, since toInt of missing data is 0 too.
QAction* findCommand(QMenu& menu, int id) {
	for (QAction* action : menu.actions()) {
		if (action->menu() != nullptr) {
			if (QAction* found = findCommand(*action->menu(), id)) return found;
		} else if (!action->isSeparator() && action->data().isValid() && action->data().toInt() == id) {
			return action;
		}
	}
	return nullptr;
}

// Reads the Qt actions, not the subclass's list, so changes made by enableMenuItem and
// checkMenuItem show in the result.
std::vector<PalletMenuEntry> entriesOf(const QMenu& menu) {
	std::vector<PalletMenuEntry> entries;
	for (QAction* action : menu.actions()) {
		PalletMenuEntry entry;
		entry.enabled = action->isEnabled();
		if (action->isSeparator()) {
			entry.type = 1;
		} else if (action->menu() != nullptr) {
			entry.text = action->menu()->title().toStdWString();
			entry.children = entriesOf(*action->menu());
		} else {
			entry.id = action->data().toInt();
			entry.text = action->text().toStdWString();
			entry.checked = action->isChecked();
		}
		entries.push_back(entry);
	}
	return entries;
}

}  // namespace

struct Pallet::PrivateData {
	std::unique_ptr<PalletWindow> window;
	std::unique_ptr<QMenu> menu;
	// Set after addIcon whatever that returned; it keeps quit from removing an icon twice or
	// before one was asked for.
	bool iconAdded = false;
};

Pallet::Pallet(const std::wstring& name, const std::shared_ptr<PalletDesktop>& desktop)
	: data_(new PrivateData), name_(name), desktop_(desktop) {}

Pallet::~Pallet() {
	quit();
	{
		Guard guard(&iconMutex_);
		// The desktop is shared and may outlive this object, so it has to drop its pointer to the
		// pallet.
		if (desktop_) desktop_->detach();
	}
	data_->window.reset();
	data_->menu.reset();
}

bool Pallet::messageLoop() {
	std::string windowName = StringEx::wstring2string(name_);
	// The window and the icon need the Qt application object, as a window needs its class.
	QApplication* application = qobject_cast<QApplication*>(QCoreApplication::instance());
	if (application == nullptr) return false;
	{
		Guard guard(&iconMutex_);
		if (!desktop_) desktop_ = std::make_shared<QtPalletDesktop>();
	}
	if (!data_->window) {
		data_->window.reset(new PalletWindow(windowName));
		// Connected only when the window is made, so running messageLoop again does not deliver
		// each message twice.
		QObject::connect(data_->window.get(), &PalletWindow::signalMessage,
						 [this](unsigned message, long lParam) { handleMessage(message, lParam); });
	}
	// Blocks while another holder keeps the name. The icon comes later, so a process that fails to
	// get the name never shows one.
	if (!data_->window->create(windowTakeOverMs)) return false;
	{
		Guard guard(&iconMutex_);
		desktop_->attach(*this);
	}
	// A tray has no windows: closing its menu must not end the program.
	application->setQuitOnLastWindowClosed(false);
	// Called directly, so the icon and the menu are asked for before the loop delivers a peer's
	// first message.
	handleMessage(PalletMessage_Create, 0);
	QApplication::exec();
	return true;
}

void Pallet::quit() {
	{
		Guard guard(&iconMutex_);
		if (desktop_ && data_->iconAdded) desktop_->removeIcon();
		data_->iconAdded = false;
	}
	QCoreApplication::quit();
}

long Pallet::handleMessage(unsigned message, long lParam) {
	// The desktop's clicks and timer are not tied to the window, so they can still arrive after it
	// has closed.
	if (!data_->window || !data_->window->isOpen()) return -1;
	switch (message) {
		case PalletMessage_Create:
		case PalletMessage_TaskbarCreated:
			// A new notification area knows nothing of the icon: add it and the menu again.
			onWindowCreate();
			break;
		case PalletMessage_Close:
			onWindowDestroy();
			// Lets the name go, which a new process may be waiting for in create.
			// PalletMessage_Destroy ends the loop but keeps the name until the window is released.
			data_->window->close();
			break;
		case PalletMessage_Destroy:
			onWindowDestroy();
			break;
		case PalletMessage_User:
			switch (lParam) {
				case PalletNotification_Exit:
					// Must come before endProcess, after which no destructor would take the icon
					// away.
					quit();
					desktop_->endProcess(0);
					break;
				case PalletNotification_Activate:
					onActivate();
					break;
				case PalletNotification_LeftButtonDown:
					onLeftButtonDown();
					break;
				case PalletNotification_LeftButtonDoubleClick:
					onLeftButtonDoubleClick();
					break;
				case PalletNotification_RightButtonDown:
					onRightButtonDown();
					break;
				default:
					break;
			}
			break;
		default:
			break;
	}
	return 0;
}

void Pallet::onWindowCreate() {
	{
		Guard guard(&iconMutex_);
		desktop_->addIcon(iconId(), cut(name_, TipLength));
		data_->iconAdded = true;
	}
	data_->menu.reset();
	buildMenu();
	// Comes last, so that the subclass can set the states of the new menu's items, which a rebuild
	// has reset.
	onCreated();
}

void Pallet::onWindowDestroy() { quit(); }

void Pallet::buildMenu() {
	data_->menu.reset(new QMenu);
	std::vector<PalletMenuItem> items;
	menuItems(items);
	build(items, *data_->menu);
}

void Pallet::showPopupMenu() {
	if (!data_->menu) {
		buildMenu();
		onMenuRebuilt();
	}
	// Runs without the icon lock; otherwise a balloon from another thread would wait until the
	// menu closes.
	int id = desktop_ ? desktop_->trackPopupMenu(*data_->menu) : 0;
	onMenuClick(id);
}

void Pallet::destroyMenu() { data_->menu.reset(); }

bool Pallet::hasMenu() const { return data_->menu != nullptr; }

bool Pallet::enableMenuItem(int id, bool enabled) {
	QAction* action = data_->menu ? findCommand(*data_->menu, id) : nullptr;
	if (action == nullptr) return false;
	action->setEnabled(enabled);
	return true;
}

bool Pallet::checkMenuItem(int id, bool checked) {
	QAction* action = data_->menu ? findCommand(*data_->menu, id) : nullptr;
	if (action == nullptr) return false;
	// Qt ignores setChecked on an action that is not checkable, and build leaves them so.
	action->setCheckable(true);
	action->setChecked(checked);
	return true;
}

std::vector<PalletMenuEntry> Pallet::menuEntries() const {
	return data_->menu ? entriesOf(*data_->menu) : std::vector<PalletMenuEntry>();
}

bool Pallet::showBalloon(const std::wstring& title, const std::wstring& text, unsigned timeoutMs) {
	uint16_t id = iconId();
	Guard guard(&iconMutex_);
	// Without a desktop given to the constructor, there is none until messageLoop makes it.
	if (!desktop_) return false;
	return desktop_->showBalloon(id, cut(title, BalloonTitleLength), cut(text, BalloonTextLength), timeoutMs);
}

bool Pallet::postMessage(const std::wstring& windowName, unsigned message, long lParam) {
	return PalletWindow::post(StringEx::wstring2string(windowName), message, lParam);
}

bool Pallet::findWindow(const std::wstring& windowName) {
	// Connecting is the test; the empty message that follows is ignored by every window.
	return PalletWindow::post(StringEx::wstring2string(windowName), 0, 0);
}
