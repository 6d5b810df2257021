/*
 * Ties one QSystemTrayIcon to a pallet: clicks become PalletMessage_User notifications, and a
 * timer polls for the notification area and reports when it appears. attach makes the icon and the
 * timer; until then addIcon, removeIcon and showBalloon return false. detach clears the pallet
 * pointer, after which nothing more is reported.
 */
#include "QtPalletDesktop.h"

#include "Plinth/PlinthSystem.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <cstdlib>

using namespace Public::Plinth;

namespace {

// A notification area that comes or goes is noticed within this time.
const int trayWatchPeriodMs = 2000;

// The number picks the resource, so 7 loads ":/notifex/icon-7.png"; a null icon is replaced by the
// style's computer icon.
QIcon iconOf(uint16_t iconId) {
	QIcon icon(QString(":/notifex/icon-%1.png").arg(iconId));
	if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
	return icon;
}

}  // namespace

QtPalletDesktop::QtPalletDesktop() {}

QtPalletDesktop::~QtPalletDesktop() { detach(); }

void QtPalletDesktop::attach(Pallet& pallet) {
	pallet_ = &pallet;
	// A repeated attach keeps the icon and its connection, so one click is not reported twice.
	if (icon_ == nullptr) {
		icon_ = new QSystemTrayIcon(this);
		connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
			if (pallet_ == nullptr) return;
			switch (reason) {
				case QSystemTrayIcon::Trigger:
					pallet_->handleMessage(PalletMessage_User, PalletNotification_LeftButtonDown);
					break;
				case QSystemTrayIcon::DoubleClick:
					pallet_->handleMessage(PalletMessage_User, PalletNotification_LeftButtonDoubleClick);
					break;
				case QSystemTrayIcon::Context:
					pallet_->handleMessage(PalletMessage_User, PalletNotification_RightButtonDown);
					break;
				default:
					break;
			}
		});
	}
	// Noted before the timer starts, so that an area already present is not reported as new.
	trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
	if (trayWatch_ == nullptr) {
		trayWatch_ = new QTimer(this);
		connect(trayWatch_, &QTimer::timeout, this, &QtPalletDesktop::onTrayWatch);
		trayWatch_->start(trayWatchPeriodMs);
	}
}

void QtPalletDesktop::detach() {
	if (trayWatch_ != nullptr) trayWatch_->stop();
	if (icon_ != nullptr) icon_->hide();
	pallet_ = nullptr;
}

bool QtPalletDesktop::addIcon(uint16_t iconId, const std::wstring& tip) {
	if (icon_ == nullptr) return false;
	icon_->setIcon(iconOf(iconId));
	icon_->setToolTip(QString::fromStdWString(tip));
	icon_->show();
	// The icon is set and shown either way; the result tells only whether there is an area to hold
	// it.
	return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtPalletDesktop::removeIcon() {
	if (icon_ == nullptr) return false;
	if (QThread::currentThread() == thread()) {
		icon_->hide();
	} else {
		// The icon may be touched only on its own thread, so here true means that hiding is
		// queued, not done. With icon_ as the context, the call is dropped if the icon is
		// destroyed first.
		QMetaObject::invokeMethod(icon_, [icon = icon_]() { icon->hide(); }, Qt::QueuedConnection);
	}
	return true;
}

bool QtPalletDesktop::showBalloon(uint16_t iconId, const std::wstring& title, const std::wstring& text, unsigned timeoutMs) {
	(void)iconId;
	if (icon_ == nullptr || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
	// The texts are converted here, so a queued balloon does not depend on the caller's strings.
	QString qtitle = QString::fromStdWString(title);
	QString qtext = QString::fromStdWString(text);
	int timeout = static_cast<int>(timeoutMs);
	// No balloon icon, as asked for.
	auto show = [icon = icon_, qtitle, qtext, timeout]() { icon->showMessage(qtitle, qtext, QSystemTrayIcon::NoIcon, timeout); };
	// The icon belongs to the GUI thread; from elsewhere the balloon is queued, never
	// awaited, so a GUI thread that waits for the caller cannot deadlock.
	if (QThread::currentThread() == thread()) show();
	else QMetaObject::invokeMethod(icon_, show, Qt::QueuedConnection);
	return true;
}

int QtPalletDesktop::trackPopupMenu(QMenu& menu) {
	menu.activateWindow();
	QAction* chosen = menu.exec(QCursor::pos());
	// Dismissal and an action without data both give 0, so a command with id 0 could not be told
	// from them.
	if (chosen == nullptr || !chosen->data().isValid()) return 0;
	return chosen->data().toInt();
}

void QtPalletDesktop::endProcess(int code) {
	PlinthSystem::uninit();
	std::_Exit(code);
}

void QtPalletDesktop::onTrayWatch() {
	bool available = QSystemTrayIcon::isSystemTrayAvailable();
	bool appeared = available && !trayAvailable_;
	// Stored before the message is sent, so a handler that runs its own event loop does not cause
	// a second report. After a noted false, the readings true, true, false, true send messages at
	// the first and the fourth.
	trayAvailable_ = available;
	if (appeared && pallet_ != nullptr) pallet_->handleMessage(PalletMessage_TaskbarCreated, 0);
}
