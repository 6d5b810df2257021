/*
 * Joins the tray icon's events to the service and the display texts. The state read through
 * ServiceHandler decides which menu entries are enabled and which balloon appears, except after a
 * start, whose own result counts. run either hands over to a tray already running or starts the
 * port timer and enters the message loop. The timer callback works on its own thread and shares
 * the language table and the last warning time with the rest.
 */
#include "KvoPallet.h"

#include "Base/Log.h"
#include "Base/SystemTime.h"
#include "Language.h"
#include "Plinth/File.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/Process.h"
#include "Plinth/StringEx.h"
#include "Plinth/Timer.h"
#include "ServiceHandler.h"

#include <atomic>

using namespace Public::Plinth;

namespace {

const char* const LogSource = "src\\kvoPallet";
const char* const PortWarning = "Port 8092(TCP) is occupied by other progress, please check.";
const uint64_t portWarningIntervalMs = 10000;
const unsigned stateBalloonMs = 100;
const unsigned portBalloonMs = 1000;

// Atomic because the timer thread writes it while another thread may read it through
// lastPortWarningMs. Being file-wide, it outlives a single tray object.
std::atomic<uint64_t> lastPortWarning(0);

PalletMenuItem command(int id, const std::wstring& text) {
	PalletMenuItem item;
	item.id = id;
	item.text = text;
	return item;
}

PalletMenuItem separator() {
	PalletMenuItem item;
	item.type = 1;
	return item;
}

// The texts are keys of the language table: rewording one here without the workbook makes
// translate fall back to the key. Codes outside 2 to 7 read as stopped.
const char* stateText(int state) {
	switch (state) {
		case 2: return "Service is starting";
		case 3: return "Service is stopping";
		case 4: return "Service is running";
		case 5: return "Service is resuming";
		case 6: return "Service is pausing";
		case 7: return "Service has paused";
		default: return "Service has stopped";
	}
}

}  // namespace

KvoPallet::KvoPallet(bool start, const std::shared_ptr<Language>& language, const std::shared_ptr<PalletDesktop>& desktop)
	: Pallet(trayName(), desktop), start_(start), language_(language) {
	serviceHandler_ = std::make_shared<ServiceHandler>();
	serviceHandler_->ensureInstalled();
}

KvoPallet::~KvoPallet() {
	// The timer first: its callback uses the language.
	portTimer_.reset();
	language_.reset();
	serviceHandler_.reset();
}

std::wstring KvoPallet::trayName() { return StringEx::string2wstring(OEMInfo::getOemInfo().productName + " Tray"); }

// The count includes the calling process, hence more than one.
bool KvoPallet::hasSecondProcess(const std::string& executableName) {
	return Process::getProcessIdsByName(executableName).size() > 1;
}

std::string KvoPallet::portFlagPath() { return File::getExcutableFileFullPath() + "/portOccupied"; }

uint64_t KvoPallet::lastPortWarningMs() { return lastPortWarning.load(); }

void KvoPallet::setLastPortWarningMs(uint64_t ms) { lastPortWarning = ms; }

void KvoPallet::menuItems(std::vector<PalletMenuItem>& items) {
	items.push_back(command(MenuId_Start, language_->translate("Start Service")));
	items.push_back(command(MenuId_Stop, language_->translate("Stop Service")));
	items.push_back(separator());
	// The children get ids 5 to 8 for language indexes 0 to 3: index 2 becomes id 7, and
	// onMenuClick subtracts the same base to get the index back.
	PalletMenuItem languages = command(MenuId_Language, language_->translate("Language"));
	// Each language's entry is its own name, the "English" row in its column.
	for (int index = 0; index <= MenuId_LastLanguage - MenuId_FirstLanguage; ++index)
		languages.children.push_back(command(MenuId_FirstLanguage + index, language_->translate("English", index)));
	items.push_back(languages);
	items.push_back(separator());
	items.push_back(command(MenuId_Exit, language_->translate("Exit Tray")));
}

void KvoPallet::onCreated() {
	if (start_) _start();
	else updateMenuState();
	updateLanguageChecks();
}

void KvoPallet::onMenuRebuilt() {
	updateMenuState();
	updateLanguageChecks();
}

void KvoPallet::onActivate() { showStateBalloon(ServiceHandler::state()); }

void KvoPallet::onRightButtonDown() {
	updateMenuState();
	showPopupMenu();
}

void KvoPallet::onMenuClick(int id) {
	switch (id) {
		case MenuId_Start:
			_start();
			break;
		case MenuId_Stop:
			logPrint(LOG_Level_INFO, LogSource, "KvoPallet::onMenuClick", 137, "Tray Stop Service....");
			ServiceHandler::stop();
			_reportStop(ServiceHandler::state());
			break;
		case MenuId_Exit:
			quit();
			desktop().endProcess(0);
			break;
		case MenuId_FirstLanguage:
		case MenuId_FirstLanguage + 1:
		case MenuId_FirstLanguage + 2:
		case MenuId_LastLanguage:
			// Saved before the menu is destroyed, since menuItems translates with the current
			// index when it builds the next one; id 6 saves index 1.
			language_->saveIndex(id - MenuId_FirstLanguage);
			// The next popup builds the menu again, in the new language.
			destroyMenu();
			updateLanguageChecks();
			break;
		default:
			break;
	}
}

bool KvoPallet::run() {
	std::wstring name = trayName();
	// When another process has the name but no window takes the message, this one carries on and
	// becomes the tray.
	if (hasSecondProcess(File::getExcutableFileName())) {
		// The running tray shows its state instead.
		if (postMessage(name, PalletMessage_User, PalletNotification_Activate)) return false;
	} else {
		// A window of this name that is not ours (another build of the tray) gives way.
		postMessage(name, PalletMessage_Close, 0);
	}
	if (!portTimer_) {
		portTimer_ = std::make_shared<Timer>("KvoPallet");
		portTimer_->start(Timer::Proc(&KvoPallet::onPortTimer, this), 10000, 1000, 0);
	}
	return messageLoop();
}

// What stop returned is not the whole story (a time-out, a service that ignored the
// control): the state it is in afterwards is what the user is told.
void KvoPallet::_reportStop(int state) {
	if (state == ServiceHandler::State_Stopped || state == ServiceHandler::State_Unknown) {
		enableMenuItem(MenuId_Stop, false);
		enableMenuItem(MenuId_Start, true);
		showBalloon(ServiceHandler::serviceName(), language_->translate("Service has stopped"), stateBalloonMs);
		logPrint(LOG_Level_INFO, LogSource, "KvoPallet::onMenuClick", 142, "Tray Stop Service Success");
		return;
	}
	updateMenuState(state);
	showStateBalloon(state);
	logPrint(LOG_Level_INFO, LogSource, "KvoPallet::onMenuClick", 143, "Tray Stop Service Failed");
}

void KvoPallet::updateMenuState() { updateMenuState(ServiceHandler::state()); }

// Start and Stop are always opposites here: a paused service (7) has Start enabled and Stop
// greyed, and _start then takes it through a stop first.
void KvoPallet::updateMenuState(int state) {
	bool running = state == ServiceHandler::State_Running || state == ServiceHandler::State_StartPending;
	enableMenuItem(MenuId_Start, !running);
	enableMenuItem(MenuId_Stop, running);
}

void KvoPallet::updateLanguageChecks() {
	int index = language_->currentIndex();
	// The index comes from a file and can be out of range, say 9; the check marks then stay as
	// they are.
	if (index < 0 || index > MenuId_LastLanguage - MenuId_FirstLanguage) return;
	for (int id = MenuId_FirstLanguage; id <= MenuId_LastLanguage; ++id) checkMenuItem(id, id - MenuId_FirstLanguage == index);
}

void KvoPallet::showStateBalloon(int state) {
	showBalloon(ServiceHandler::serviceName(), language_->translate(stateText(state)), stateBalloonMs);
}

void KvoPallet::_start() {
	logPrint(LOG_Level_INFO, LogSource, "KvoPallet::_start", 224, "Tray Start Service......");
	int state = ServiceHandler::state();
	// Unknown is taken as not registered, so the service is installed and its state read again
	// before the decision below.
	if (state == ServiceHandler::State_Unknown) {
		serviceHandler_->install();
		state = ServiceHandler::state();
	}
	if (state == ServiceHandler::State_Running || state == ServiceHandler::State_StartPending) {
		enableMenuItem(MenuId_Start, false);
		enableMenuItem(MenuId_Stop, true);
		showStateBalloon(state);
		return;
	}
	enableMenuItem(MenuId_Start, false);
	// Reached in any state but running or starting, paused for example. The result of stop is
	// ignored, since start decides the outcome.
	ServiceHandler::stop();
	if (serviceHandler_->start()) {
		enableMenuItem(MenuId_Stop, true);
		showBalloon(ServiceHandler::serviceName(), language_->translate("Service is running"), stateBalloonMs);
		logPrint(LOG_Level_INFO, LogSource, "KvoPallet::_start", 253, "Tray Start Service Success");
	} else {
		logPrint(LOG_Level_INFO, LogSource, "KvoPallet::_start", 246, "Tray Start Service Failed");
		enableMenuItem(MenuId_Start, true);
	}
}

void KvoPallet::onPortTimer(unsigned long param) {
	(void)param;
	std::string path = portFlagPath();
	if (!File::access(path, 0)) return;
	uint64_t now = Time::getCurrentMilliSecond();
	uint64_t last = lastPortWarning.load();
	// Strictly more than 10 s: after a warning at 50000, a flag seen at 60000 stays silent and one
	// at 60001 warns.
	if (last == 0 || now - last > portWarningIntervalMs) {
		showBalloon(ServiceHandler::serviceName(), language_->translate(PortWarning), portBalloonMs);
		lastPortWarning = now;
	}
	// Removed even when no balloon was shown, so a flag inside the interval is dropped, not kept
	// for later; the next warning needs the file to be written again.
	File::remove(path);
}
