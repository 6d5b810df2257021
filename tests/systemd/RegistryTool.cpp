// The service registry's operations from the command line, for the tests inside the
// container. Each prints "fault=N" (ServiceFault) and what the operation returned:
//   create NAME BINARYPATH | start NAME | delete NAME | config NAME
//   status NAME            prints state=S pid=P exit=E accepted=A
//   control NAME CODE      prints the status after the control
// The exit code is the fault.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "os/ServiceManager.h"

using namespace Zelmora::Os;
using Public::Plinth::ErrorInfo;

namespace {

int finish(const ErrorInfo& result, const std::string& extra = std::string()) {
	int fault = static_cast<int>(serviceFault(result));
	std::printf("fault=%d%s%s\n", fault, extra.empty() ? "" : " ", extra.c_str());
	if (result) std::fprintf(stderr, "%s\n", result.errorMessage().c_str());
	return fault;
}

std::string describe(const ServiceStatus& status) {
	return "state=" + std::to_string(static_cast<int>(status.state)) + " pid=" + std::to_string(status.processId) +
		   " exit=" + std::to_string(status.exitCode) + " accepted=" + std::to_string(status.controlsAccepted);
}

}  // namespace

int main(int argc, char** argv) {
	if (argc < 3) {
		std::fprintf(stderr, "usage: see the head of RegistryTool.cpp\n");
		return 100;
	}
	std::string command = argv[1], name = argv[2];
	std::shared_ptr<ServiceManager> manager;
	if (ErrorInfo opened = ServiceManager::open(ServiceAccess::All, manager)) return finish(opened);
	std::shared_ptr<Service> service;
	if (command == "create" && argc == 4) return finish(manager->createService(name, name, argv[3], service));
	if (ErrorInfo found = manager->openService(name, ServiceAccess::All, service)) return finish(found);
	ServiceStatus status;
	if (command == "start") return finish(service->start());
	if (command == "delete") return finish(service->deleteService());
	if (command == "status") {
		ErrorInfo result = service->queryStatus(status);
		return finish(result, describe(status));
	}
	if (command == "control" && argc == 4) {
		ErrorInfo result = service->control(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), status);
		return finish(result, describe(status));
	}
	if (command == "config") {
		ServiceConfig config;
		ErrorInfo result = service->queryConfig(config);
		return finish(result, "path=" + config.binaryPath + " display=" + config.displayName);
	}
	std::fprintf(stderr, "usage: see the head of RegistryTool.cpp\n");
	return 100;
}
