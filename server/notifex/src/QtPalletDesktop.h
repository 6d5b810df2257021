// The desktop of the tray framework on Qt: a QSystemTrayIcon for the icon and balloons,
// QMenu::exec for the popup menu, and a watch that reports a notification area that
// appears (again) as PalletMessage_TaskbarCreated. Lives on the GUI thread; balloons
// asked for on another thread are queued to it.
#pragma once

#include "Pallet.h"

#include <QObject>

class QSystemTrayIcon;
class QTimer;

class QtPalletDesktop : public QObject, public PalletDesktop {
	Q_OBJECT

public:
	QtPalletDesktop();
	~QtPalletDesktop() override;

	void attach(Pallet& pallet) override;
	void detach() override;
	bool addIcon(uint16_t iconId, const std::wstring& tip) override;
	bool removeIcon() override;
	bool showBalloon(uint16_t iconId, const std::wstring& title, const std::wstring& text, unsigned timeoutMs) override;
	int trackPopupMenu(QMenu& menu) override;
	// Flushes the log, then ends the process without running exit handlers.
	void endProcess(int code) override;

private:
	void onTrayWatch();

	Pallet* pallet_ = nullptr;
	QSystemTrayIcon* icon_ = nullptr;
	QTimer* trayWatch_ = nullptr;
	bool trayAvailable_ = false;
};
