#include "ServiceHandler.h"

#include "Plinth/File.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/StringEx.h"
#include "os/ExecutableNames.h"
#include "os/ServiceManager.h"

#include <chrono>
#include <memory>
#include <thread>

using namespace Public::Plinth;
using namespace Zelmora::Os;

namespace {

// The registry's own limit for a service to settle; a service that settles in another
// state (stopped again after a failed start) ends the wait at once.
const auto settleTimeout = std::chrono::seconds(30);
// The service's wait hint paces the polls, within these bounds.
const uint32_t minPollMs = 20;
const uint32_t maxPollMs = 1000;

std::string narrowName() { return StringEx::wstring2string(ServiceHandler::serviceName()); }

bool openService(ServiceAccess managerAccess, std::shared_ptr<Service>& service) {
	std::shared_ptr<ServiceManager> manager;
	if (ServiceManager::open(managerAccess, manager)) return false;
	return !manager->openService(narrowName(), ServiceAccess::All, service);
}

// Polls until the service reaches target; false when a query fails, it settles in
// another state, or the time is up.
bool waitForState(Service& service, ServiceState target, ServiceStatus status) {
	auto deadline = std::chrono::steady_clock::now() + settleTimeout;
	for (;;) {
		if (status.state == target) return true;
		bool pending = status.state == ServiceState::StartPending || status.state == ServiceState::StopPending ||
					   status.state == ServiceState::ContinuePending || status.state == ServiceState::PausePending;
		if (!pending || std::chrono::steady_clock::now() >= deadline) return false;
		uint32_t pollMs = status.waitHintMs < minPollMs ? minPollMs : status.waitHintMs > maxPollMs ? maxPollMs : status.waitHintMs;
		std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
		if (service.queryStatus(status)) return false;
	}
}

}  // namespace

ServiceHandler::ServiceHandler()
	: executablePath_(StringEx::string2wstring(File::getExcutableFileFullPath() + "/" + executableFileName("Sentrel"))) {}

std::wstring ServiceHandler::serviceName() { return StringEx::string2wstring(OEMInfo::getOemInfo().productName + " Server"); }

std::wstring ServiceHandler::imagePath() const { return L"\"" + executablePath_ + L"\""; }

std::wstring ServiceHandler::configuredPath() {
	std::shared_ptr<Service> service;
	if (!openService(ServiceAccess::Read, service)) return std::wstring();
	ServiceConfig config;
	if (service->queryConfig(config)) return std::wstring();
	return StringEx::string2wstring(config.binaryPath);
}

bool ServiceHandler::ensureInstalled() {
	if (configuredPath() != imagePath()) {
		uninstall();
		install();
	}
	return configuredPath() == imagePath();
}

bool ServiceHandler::install() {
	std::shared_ptr<ServiceManager> manager;
	if (ServiceManager::open(ServiceAccess::All, manager)) return false;
	std::string name = narrowName();
	std::shared_ptr<Service> service;
	// Here services always run as root, the system account.
	return !manager->createService(name, name, StringEx::wstring2string(imagePath()), service);
}

bool ServiceHandler::uninstall() {
	std::shared_ptr<Service> service;
	if (!openService(ServiceAccess::All, service)) return false;
	ServiceStatus status;
	service->control(ServiceControl_Stop, status);
	return !service->deleteService();
}

bool ServiceHandler::start() {
	if (!ensureInstalled()) return false;
	std::shared_ptr<Service> service;
	if (!openService(ServiceAccess::Read, service)) return false;
	ServiceStatus status;
	if (service->queryStatus(status) || status.state != ServiceState::Stopped) return false;
	if (service->start()) return false;
	if (service->queryStatus(status)) return false;
	return waitForState(*service, ServiceState::Running, status);
}

bool ServiceHandler::stop() {
	std::shared_ptr<Service> service;
	if (!openService(ServiceAccess::Read, service)) return false;
	ServiceStatus status;
	if (service->queryStatus(status) || status.state != ServiceState::Running) return false;
	// The registry takes no stop reason here; the stop is planned by the user.
	if (service->control(ServiceControl_Stop, status)) return false;
	if (service->queryStatus(status)) return false;
	return waitForState(*service, ServiceState::Stopped, status);
}

int ServiceHandler::state() {
	std::shared_ptr<Service> service;
	if (!openService(ServiceAccess::Read, service)) return State_Unknown;
	ServiceStatus status;
	if (service->queryStatus(status)) return State_Unknown;
	return static_cast<int>(status.state);
}
