/*
 * Wraps one named system service: opening, registering, starting, stopping and deleting it. open
 * comes first and fills two handles, the manager and then the service. create needs only the
 * manager, while starting, stopping and removing need the service handle and fail without it. That
 * handle comes from open or create and is dropped by close.
 */
#include "Muralon/ServiceController.h"

#include "Base/Log.h"
#include "Plinth/StringEx.h"
#include "os/ServiceManager.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;

namespace {

const char* const logSource = "Src\\Muralon\\ServiceController";

// The message is also passed as the format, so it must not contain a percent sign.
void logFailure(const char* function, int line, const char* message) {
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, logSource, function, line, message, std::string(message));
}

ErrorInfo noService() { return ErrorInfo(Public::Plinth::Error_Code_Fail); }

}  // namespace

struct ServiceController::PrivateData {
	std::shared_ptr<Os::ServiceManager> manager;
	std::shared_ptr<Os::Service> service;
	std::string name;
	std::wstring executablePath;
};

ServiceController::ServiceController(const std::string& name, const std::wstring& executablePath)
	: data_(new PrivateData) {
	data_->name = name;
	data_->executablePath = executablePath;
}

ServiceController::~ServiceController() { close(); }

std::string ServiceController::name() const { return data_->name; }

// The quotes keep a path with blanks together as one program. install compares the registered path
// with this text, quotes included.
std::string ServiceController::imagePath() const {
	return "\"" + Public::Plinth::StringEx::wstring2string(data_->executablePath) + "\"";
}

// Handles already open are kept, so a repeated call only fills in what is missing. When the
// service cannot be opened the manager stays, which is enough for a following create.
ErrorInfo ServiceController::open() {
	if (!data_->manager) {
		if (ErrorInfo opened = Os::ServiceManager::open(Os::ServiceAccess::All, data_->manager)) return opened;
	}
	if (!data_->service) {
		if (ErrorInfo opened = data_->manager->openService(data_->name, Os::ServiceAccess::All, data_->service))
			return opened;
	}
	return ErrorInfo();
}

ErrorInfo ServiceController::create() {
	// Dropped before the manager check, so the old handle is gone even when nothing can be
	// created.
	data_->service.reset();
	if (!data_->manager) return noService();
	// The display name is the service name; the registry keeps no separate description.
	return data_->manager->createService(data_->name, data_->name, imagePath(), data_->service);
}

ErrorInfo ServiceController::install() {
	if (!data_->service) return create();
	Os::ServiceConfig config;
	// An unreadable configuration ends here, before the existing service is touched.
	if (data_->service->queryConfig(config)) return noService();
	if (config.binaryPath == imagePath()) return ErrorInfo();
	Os::ServiceStatus ignored;
	// The stop result is ignored so that a service that refuses the stop, for instance because it
	// is not running, is still deleted and registered again with the new path.
	data_->service->control(Os::ServiceControl_Stop, ignored);
	data_->service->deleteService();
	return create();
}

bool ServiceController::isRunning() {
	if (!data_->service) return false;
	Os::ServiceStatus status;
	if (data_->service->queryStatus(status)) {
		logFailure("Zelmora::Muralon::ServiceController::isRunning", 120, "QueryServiceStatus() fail!");
		return false;
	}
	// Only the Running state counts; a service in another state, or one whose query failed, gives
	// false.
	return status.state == Os::ServiceState::Running;
}

ErrorInfo ServiceController::runService() {
	if (!data_->service) return noService();
	Os::ServiceStatus status;
	bool running = false;
	// A failed query is logged and treated as not running, so the start is still tried.
	if (data_->service->queryStatus(status))
		logFailure("Zelmora::Muralon::ServiceController::runService", 45, "QueryServiceStatus() fail!");
	else
		running = status.state == Os::ServiceState::Running;
	if (running) return ErrorInfo();
	ErrorInfo started = data_->service->start();
	if (started) logFailure("Zelmora::Muralon::ServiceController::runService", 50, "StartService() fail!");
	return started;
}

ErrorInfo ServiceController::stopService() {
	if (!data_->service) return noService();
	Os::ServiceStatus status;
	ErrorInfo stopped = data_->service->control(Os::ServiceControl_Stop, status);
	if (stopped) logFailure("Zelmora::Muralon::ServiceController::stopService", 62, "stopService() fail");
	return stopped;
}

ErrorInfo ServiceController::remove() {
	if (!data_->service) return noService();
	Os::ServiceStatus ignored;
	data_->service->control(Os::ServiceControl_Stop, ignored);
	data_->service->deleteService();
	return ErrorInfo();
}

// Releases the service before the manager it came from. It may be called repeatedly, also by the
// destructor, and open can fill both handles again.
ErrorInfo ServiceController::close() {
	data_->service.reset();
	data_->manager.reset();
	return ErrorInfo();
}

}  // namespace Muralon
}  // namespace Zelmora
