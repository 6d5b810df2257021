// The tray role: a notification-area icon whose menu starts and stops the client service
// and switches the language (stored in the settings and told to the host through word 0
// of the host mapping). It holds the tray mapping, through which another process asks it
// to exit (stopRunningTray). Everything runs on the GUI thread.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include "Plinth/ErrorInfo.h"

class QAction;
class QMenu;
class QSharedMemory;
class QTimer;

namespace Zelmora {
namespace Muralon {

class ServiceController;

class SystemTray : public QObject {
	Q_OBJECT
public:
	explicit SystemTray(const std::shared_ptr<ServiceController>& serviceController);
	~SystemTray() override;

	// Mapping (a failure leaves the tray without its exit channel), poll timer, menu and
	// the stored language; code 0.
	Public::Plinth::ErrorInfo start();

public slots:
	void onTimerProc();
	void onSystemTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
	void onStartServiceTriggered(bool checked = false);
	void onStopServiceTriggered(bool checked = false);
	void onLanguageTriggered(bool checked = false);
	void onExitTriggered(bool checked = false);

private:
	// Code -1 when the tray mapping cannot be made.
	Public::Plinth::ErrorInfo createSharedMemory();
	void createMenu();
	void retranslate();
	void showBalloon(const QString& text);

	std::shared_ptr<ServiceController> serviceController_;
	std::shared_ptr<QSystemTrayIcon> trayIcon_;
	std::shared_ptr<QMenu> menu_;
	std::shared_ptr<QAction> startAction_;
	std::shared_ptr<QAction> stopAction_;
	std::shared_ptr<QAction> exitAction_;
	std::shared_ptr<QMenu> languageMenu_;
	std::vector<std::shared_ptr<QAction>> languageActions_;
	std::shared_ptr<QTimer> pollTimer_;
	std::shared_ptr<QSharedMemory> mapping_;
};

// "Global\" + the client service name + " Tray".
QString trayMappingName();
// Asks a running tray to exit and waits up to 1000 ms; a tray still there then is killed
// when it is a process of this executable. Always code 0.
Public::Plinth::ErrorInfo stopRunningTray();

// The tray role's entry: 0 when another tray runs, -1 when the tray cannot start, else
// the event loop's result. startService: also start the client service.
int main_tray(bool startService);

}  // namespace Muralon
}  // namespace Zelmora
