/*
 * Shows the client's tray icon, whose menu starts and stops the service, picks the language and
 * ends the tray. main_tray registers the service, sets up the application and its shared objects,
 * then runs the event loop around one SystemTray. Other processes reach the tray through a shared
 * mapping that holds its process id and an exit-request word: stopRunningTray sets the word, and
 * the tray's timer polls it. Language changes go to the settings, to a running host's mapping and
 * to the tray's own texts.
 */
#include "Muralon/SystemTray.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QLibraryInfo>
#include <QMenu>
#include <QResource>
#include <QSettings>
#include <QSharedMemory>
#include <QStringList>
#include <QStyle>
#include <QTextCodec>
#include <QTimer>

#include "Base/Log.h"
#include "Base/SystemTime.h"
#include "DexCommon/Application.h"
#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/ClientCommFun.h"
#include "DexCommon/ClientConfig.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/KvoTranslator.h"
#include "DexCommon/ObjectManager.h"
#include "Muralon/ClientBasics.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/ServiceController.h"
#include "Plinth/CoreDump.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/Process.h"
#include "Plinth/Thread.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;

namespace {

const int pollPeriodMs = 100;
const int balloonMs = 3000;
// At one poll per 100 ms, the tray gets about ten chances to see an exit request before
// stopRunningTray turns to killing it.
const uint64_t trayExitWaitMs = 1000;

// Null when no such object is registered, so callers test the result before using it.
GeneralLanguage* generalLanguage() {
	return dynamic_cast<GeneralLanguage*>(ObjectManager::instance()->getBasicObject(QStringLiteral("GeneralLanguage")));
}

AuxGlobalSignalObject* globalSignals() {
	return dynamic_cast<AuxGlobalSignalObject*>(
		ObjectManager::instance()->getBasicObject(QStringLiteral("AuxGlobalSignalObject")));
}

void announceLanguageChanged() {
	if (AuxGlobalSignalObject* notices = globalSignals()) emit notices->signalLanguageChanged(LanguageInfoMap());
}

// The manager takes the object only when it accepts it; a refused one is still owned here and is
// deleted.
void addBasic(const char* key, IObject* object) {
	if (!ObjectManager::instance()->addBasicObject(QString::fromLatin1(key), object)) delete object;
}

}  // namespace

QString trayMappingName() { return QString::fromStdString(trayMappingName(clientServiceName())); }

SystemTray::SystemTray(const std::shared_ptr<ServiceController>& serviceController)
	: QObject(nullptr), serviceController_(serviceController) {
	if (AuxGlobalSignalObject* notices = globalSignals()) notices->bindingLanguage([this]() { retranslate(); }, this);
}

SystemTray::~SystemTray() {}

ErrorInfo SystemTray::start() {
	createSharedMemory();
	pollTimer_ = std::make_shared<QTimer>(this);
	connect(pollTimer_.get(), &QTimer::timeout, this, &SystemTray::onTimerProc);
	pollTimer_->setInterval(pollPeriodMs);
	pollTimer_->start();
	// The menu is built before the stored language is applied, so that the announcement below
	// finds its texts and renames them.
	createMenu();
	unsigned language = clientSettings()->value(languageSettingKey, 0).toUInt();
	if (GeneralLanguage* languages = generalLanguage()) languages->switchLanguageByIndex(language);
	announceLanguageChanged();
	return ErrorInfo();
}

ErrorInfo SystemTray::createSharedMemory() {
	std::shared_ptr<QSharedMemory> mapping = std::make_shared<QSharedMemory>();
	std::string name = serviceController_ ? serviceController_->name() : clientServiceName();
	if (createTrayMapping(*mapping, name, static_cast<uint32_t>(Public::Plinth::Process::getProcessId())))
		return ErrorInfo(Public::Plinth::Error_Code_Fail);
	// Kept as a member because a QSharedMemory detaches when it is destroyed, and stopRunningTray
	// needs the mapping for as long as the tray runs.
	mapping_ = mapping;
	return ErrorInfo();
}

void SystemTray::createMenu() {
	menu_ = std::make_shared<QMenu>();
	// The actions have both a shared pointer and this as parent. The members are destroyed before
	// the QObject base, and each action then leaves its parent's child list, so it is not deleted
	// twice.
	startAction_ = std::make_shared<QAction>(tr("Start Muralon"), this);
	stopAction_ = std::make_shared<QAction>(tr("Stop Muralon"), this);
	menu_->addAction(startAction_.get());
	menu_->addAction(stopAction_.get());
	connect(startAction_.get(), &QAction::triggered, this, &SystemTray::onStartServiceTriggered);
	connect(stopAction_.get(), &QAction::triggered, this, &SystemTray::onStopServiceTriggered);

	languageMenu_ = std::make_shared<QMenu>(tr("Language"));
	QStringList names;
	if (GeneralLanguage* languages = generalLanguage()) names = languages->getSupportLanguages();
	for (const QString& name : names) {
		std::shared_ptr<QAction> action = std::make_shared<QAction>(name, this);
		action->setCheckable(true);
		languageMenu_->addAction(action.get());
		connect(action.get(), &QAction::triggered, this, &SystemTray::onLanguageTriggered);
		// An action's position here is the language index that onLanguageTriggered applies and
		// saves, so the order must stay that of getSupportLanguages.
		languageActions_.push_back(action);
	}
	if (!languageActions_.empty()) {
		menu_->addSeparator();
		menu_->addMenu(languageMenu_.get());
	}
	menu_->addSeparator();
	exitAction_ = std::make_shared<QAction>(tr("Exit Tray"), this);
	connect(exitAction_.get(), &QAction::triggered, this, &SystemTray::onExitTriggered);
	menu_->addAction(exitAction_.get());

	trayIcon_ = std::make_shared<QSystemTrayIcon>();
	trayIcon_->setToolTip(QString::fromStdString(serviceController_ ? serviceController_->name() : clientServiceName()));
	QIcon icon(ClientConfig::getResourcesPath() + QStringLiteral("/Resource/icon/DesktopIcon_Muralon.ico"));
	if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
	trayIcon_->setIcon(icon);
	trayIcon_->setVisible(true);
	connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &SystemTray::onSystemTrayIconActivated);
}

// Language names are left alone: onSystemTrayIconActivated finds the current language by comparing
// them with the action texts. The null checks cover a language change announced before createMenu
// has run.
void SystemTray::retranslate() {
	if (startAction_) startAction_->setText(tr("Start Muralon"));
	if (stopAction_) stopAction_->setText(tr("Stop Muralon"));
	if (exitAction_) exitAction_->setText(tr("Exit Tray"));
	if (languageMenu_) languageMenu_->setTitle(tr("Language"));
}

void SystemTray::onSystemTrayIconActivated(QSystemTrayIcon::ActivationReason) {
	QString current;
	if (GeneralLanguage* languages = generalLanguage()) current = languages->getCurrLanguage();
	for (const std::shared_ptr<QAction>& action : languageActions_) action->setChecked(action->text() == current);
	// Asked anew at each activation, because the service can also start or stop without the tray.
	bool running = serviceController_ && serviceController_->isRunning();
	startAction_->setEnabled(!running);
	stopAction_->setEnabled(running);
	menu_->popup(QCursor::pos());
}

void SystemTray::showBalloon(const QString& text) {
	if (!trayIcon_) return;
	QString title = QString::fromStdString(serviceController_ ? serviceController_->name() : clientServiceName());
	trayIcon_->showMessage(title, text, QSystemTrayIcon::Information, balloonMs);
}

void SystemTray::onStartServiceTriggered(bool) {
	// runService does not wait for the service, so the success balloon means that the start was
	// accepted, not that the service is already up.
	bool failed = !serviceController_ || serviceController_->runService();
	showBalloon(failed ? QObject::tr("Service startup failed") : QObject::tr("Service started successfully"));
}

void SystemTray::onStopServiceTriggered(bool) {
	bool failed = !serviceController_ || serviceController_->stopService();
	showBalloon(failed ? QObject::tr("Service stop failed") : QObject::tr("Service stopped successfully"));
}

void SystemTray::onLanguageTriggered(bool) {
	// One slot serves all language actions; sender tells which one was clicked, and its position
	// gives the index.
	QAction* chosen = qobject_cast<QAction*>(sender());
	unsigned index = 0;
	bool found = false;
	for (size_t i = 0; i < languageActions_.size(); ++i) {
		if (languageActions_[i].get() == chosen) {
			index = static_cast<unsigned>(i);
			found = true;
			break;
		}
	}
	if (!found) return;
	if (GeneralLanguage* languages = generalLanguage()) languages->switchLanguageByIndex(index);
	std::shared_ptr<QSettings> settings = clientSettings();
	settings->setIniCodec("utf-8");
	settings->setValue(languageSettingKey, index);
	// Writes the file at once, so that a host started right after this reads the new index.
	settings->sync();

	// Without a host the setting is all there is; the host reads it when it starts.
	QSharedMemory hostMapping;
	setMappingKey(hostMapping, hostMappingName(serviceController_ ? serviceController_->name() : clientServiceName()));
	// Attaching fails when no host holds the mapping; a running host gets the index through its
	// language word instead of the settings.
	if (hostMapping.attach(QSharedMemory::ReadWrite)) {
		writeWord(hostMapping.data(), hostLanguageIndexOffset, index);
		hostMapping.detach();
	}
	announceLanguageChanged();
}

void SystemTray::onTimerProc() {
	// Also covers a tray whose mapping could not be made: it runs on and can be ended from its
	// menu.
	if (mapping_ && mapping_->isAttached() && readWord(mapping_->constData(), trayExitRequestOffset) != 0)
		QCoreApplication::exit(0);
}

void SystemTray::onExitTriggered(bool) { QCoreApplication::exit(0); }

ErrorInfo stopRunningTray() {
	QSharedMemory mapping;
	setMappingKey(mapping, trayMappingName(clientServiceName()));
	// No mapping means no tray to stop, which counts as success.
	if (!mapping.attach(QSharedMemory::ReadWrite)) return ErrorInfo();
	uint32_t processId = readWord(mapping.constData(), trayProcessIdOffset);
	writeWord(mapping.data(), trayExitRequestOffset, 1);
	mapping.detach();

	// Process functions take a signed pid. An id of 0 or above 0x7fffffff, such as 0x80000000,
	// becomes 0, and the function returns with the exit request made but without waiting or
	// killing.
	int pid = processId <= 0x7fffffffu ? static_cast<int>(processId) : 0;
	if (pid <= 0) return ErrorInfo();
	uint64_t deadline = Public::Plinth::Time::getCurrentMilliSecond() + trayExitWaitMs;
	while (Public::Plinth::Process::existByPid(pid) && Public::Plinth::Time::getCurrentMilliSecond() < deadline)
		Public::Plinth::Thread::sleep(10);
	// Reached when the tray has ended or the wait has run out. The executable check keeps a
	// process that was given the same pid in the meantime from being killed.
	if (Public::Plinth::Process::existByPid(pid) && isOwnExecutableProcess(processId))
		Public::Plinth::Process::killByPid(pid);
	return ErrorInfo();
}

int main_tray(bool startService) {
	// A second tray leaves here, before it touches the service registration.
	if (isInstanceRunning("tray")) return 0;
	std::shared_ptr<ServiceController> controller = processServiceController();
	if (controller) {
		// Registered with this very executable, whatever was registered before.
		controller->install();
		if (startService) controller->runService();
	}
	Public::Plinth::PlinthSystem::init(Public::Plinth::PlinthSystem::CloseEventCallback(), nullptr);

	// Registered before the SystemTray is made, since its constructor binds retranslate to the
	// signal object and would skip that if it were missing.
	addBasic("ClientCommFun", new ClientCommFun());
	addBasic("AuxGlobalSignalObject", new AuxGlobalSignalObject());

	std::shared_ptr<Application> application = std::make_shared<Application>(0, nullptr);
	// The application folder first, as where Qt's plugins are deployed beside the program;
	// here Qt's own plugin folder holds them (the icon formats among them).
	QCoreApplication::setLibraryPaths(
		QStringList() << QCoreApplication::applicationDirPath() << QLibraryInfo::location(QLibraryInfo::PluginsPath));
	Public::Plinth::CoreDump::audoCoreDump(ClientConfig::getClientOutputPath().toStdString() + "/Crash", std::string());
	initClientBasics();

	QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));
	ClientConfig::setAppWorkPath(QCoreApplication::applicationDirPath());
	QResource::registerResource(ClientConfig::getAppWorkPath() + "skin.rcc");
	QApplication::setWindowIcon(QIcon(ClientConfig::getResourcesPath() + "/Resource/icon/DesktopIcon_Client.ico"));
	ClientConfig::loadAllQss();
	ClientConfig::loadFont();

	if (GeneralLanguage* languages = generalLanguage()) {
		// Index 0 is only a starting point; SystemTray::start switches to the saved language.
		languages->switchLanguageByIndex(0);
		QCoreApplication::installTranslator(new KvoTranslator(languages));
	}

	std::shared_ptr<SystemTray> tray = std::make_shared<SystemTray>(controller);
	if (tray->start()) {
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, "Src\\Muralon\\main", "main_tray", 410,
								 "SystemTray::start() fail!", std::string("SystemTray::start() fail!"));
		tray.reset();
		ObjectManager::instance()->unInitAll();
		return -1;
	}
	int result = QApplication::exec();
	// The tray goes before the shared objects, because it is bound to the signal object and looks
	// the others up through the manager. The failure path above keeps the same order.
	tray.reset();
	ObjectManager::instance()->unInitAll();
	return result;
}

}  // namespace Muralon
}  // namespace Zelmora
