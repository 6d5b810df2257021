/*
 * Registers, configures, starts, controls and deletes services, through systemd where it runs and
 * otherwise through files: a record in the state folder, and a status file and a control socket in
 * the runtime folder. ServiceManager::open() picks the way once and each Service made from it
 * inherits the choice. With files, a record changes only under a RegistryLock, and a status counts
 * only after loadStatus() has checked who wrote it and effectiveStatus() whether its process
 * lives. ServiceDispatcher.cpp uses the same path and text functions, so both sides of a service
 * must agree on them.
 */
#include "os/ServiceManager.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "Plinth/RuntimeFolder.h"
#include "ServiceManager_p.h"
#include "ServiceManager_systemd_p.h"

namespace Zelmora {
namespace Os {

using Public::Plinth::ErrorInfo;

namespace detail {

namespace {

// Own codes of the faults without a native number; -1 stays the code of native errors.
const int faultCodeBase = -1000;

// How long start waits for the new process to run its dispatcher.
const int startTimeoutMs = 30000;

// The manager and the service each compute this hash to find the same socket, so it must not
// change between them. Reading the bytes as unsigned keeps the result the same where char is
// signed.
uint64_t fnv1a64(const std::string& text) {
	uint64_t hash = 14695981039346656037ull;
	for (unsigned char c : text) {
		hash ^= c;
		hash *= 1099511628211ull;
	}
	return hash;
}

// Always 16 digits, highest first and with leading zeros: 255 gives 00000000000000ff.
std::string hex64(uint64_t value) {
	static const char digits[] = "0123456789abcdef";
	std::string text;
	for (int shift = 60; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0x0f];
	return text;
}

// Folds ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale of the process.
std::string foldCase(const std::string& text) {
	std::string folded = text;
	for (char& c : folded)
		if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
	return folded;
}

}  // namespace

// Records are stored as one key=value per line without escaping, so a newline in a value would
// start a line of its own. Bytes from 0x80 up pass, which lets UTF-8 text through.
bool hasControlCharacter(const std::string& text) {
	for (unsigned char c : text)
		if (c < 0x20 || c == 0x7f) return true;
	return false;
}

namespace {

// Splits at the first equals sign, so a value may hold more of them: "binaryPath=/opt/a --x=1"
// keeps "/opt/a --x=1". Lines without one are skipped, and of two lines with the same key the
// later wins.
std::map<std::string, std::string> parseLines(const std::string& text) {
	std::map<std::string, std::string> values;
	std::istringstream lines(text);
	std::string line;
	while (std::getline(lines, line)) {
		size_t equals = line.find('=');
		if (equals == std::string::npos) continue;
		values[line.substr(0, equals)] = line.substr(equals + 1);
	}
	return values;
}

// The whole value must be a number: an absent key, an empty value and "12x" all give false.
bool parseNumber(const std::map<std::string, std::string>& values, const char* key, long long& number) {
	auto found = values.find(key);
	if (found == values.end() || found->second.empty()) return false;
	char* end = nullptr;
	number = std::strtoll(found->second.c_str(), &end, 10);
	return end != nullptr && *end == '\0';
}

// A leading minus is refused here, because strtoull() would turn "-1" into the largest value
// instead of failing.
bool parseUnsigned(const std::map<std::string, std::string>& values, const char* key, uint64_t& number) {
	auto found = values.find(key);
	if (found == values.end() || found->second.empty() || found->second[0] == '-') return false;
	char* end = nullptr;
	number = std::strtoull(found->second.c_str(), &end, 10);
	return end != nullptr && *end == '\0';
}

}  // namespace

// Packs the fault into the error code, and serviceFault() unpacks it: a fault numbered 3 becomes
// -1003, and -1000 - (-1003) is 3 again.
ErrorInfo serviceError(ServiceFault fault, const std::string& message) {
	return ErrorInfo(faultCodeBase - static_cast<int>(fault), message);
}

std::string stateFolderPath() {
	const char* configured = std::getenv("ZL_STATE_DIR");
	// An unset and an empty variable both mean the default folder. Trailing slashes are dropped
	// below, though a lone "/" stays.
	std::string folder = configured != nullptr && *configured != '\0' ? configured : "/var/lib/zelmora";
	while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
	return folder;
}

// The one place where names become files. The name is folded first, so "Printer" and "PRINTER" are
// one service with one record, status and socket.
ServicePaths servicePaths(const std::string& stateFolder, const std::string& runtimeFolder, const std::string& name) {
	std::string key = foldCase(name);
	ServicePaths paths;
	paths.record = stateFolder + "/" + Public::Plinth::runtimeFileName(key) + ".service";
	paths.status = runtimeFolder + "/service-" + Public::Plinth::runtimeFileName(key) + ".status";
	// A socket address holds about a hundred bytes: the name only as a hash.
	paths.socket = runtimeFolder + "/service-" + hex64(fnv1a64(key)) + ".sock";
	return paths;
}

// Returns the reason for a refusal, or an empty string for a usable name. The limit counts bytes,
// so a name with multi-byte characters reaches it earlier.
std::string checkName(const std::string& name) {
	if (name.empty()) return "the service name is empty";
	if (name.size() > 256) return "the service name is longer than 256 characters";
	if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
		return "the service name contains a slash or a backslash";
	if (hasControlCharacter(name)) return "the service name contains a control character";
	return std::string();
}

// Nothing is escaped. Callers have to keep control characters out first, as createService() and
// changeConfig() do.
std::string encodeRecord(const ServiceRecord& record) {
	return "name=" + record.name + "\ndisplayName=" + record.displayName + "\nbinaryPath=" + record.binaryPath +
		   "\ndeleted=" + (record.deleted ? "1" : "0") + "\n";
}

// Only name and binaryPath are required. A missing displayName reads as empty, and a missing
// deleted as not deleted.
bool decodeRecord(const std::string& text, ServiceRecord& record) {
	std::map<std::string, std::string> values = parseLines(text);
	if (values.count("name") == 0 || values.count("binaryPath") == 0) return false;
	record.name = values["name"];
	record.displayName = values["displayName"];
	record.binaryPath = values["binaryPath"];
	record.deleted = values["deleted"] == "1";
	return !record.name.empty();
}

// Writes the pid together with the process's start time, since a pid alone may later belong to
// another process. The status's own processId is left out; readers fill it in from pid.
std::string encodeStatus(const PublishedStatus& published) {
	const ServiceStatus& status = published.status;
	std::ostringstream text;
	text << "state=" << static_cast<int>(status.state) << "\ncontrolsAccepted=" << status.controlsAccepted
		 << "\nexitCode=" << status.exitCode << "\nserviceExitCode=" << status.serviceExitCode
		 << "\ncheckPoint=" << status.checkPoint << "\nwaitHintMs=" << status.waitHintMs << "\npid=" << published.pid
		 << "\nstartTime=" << published.startTime << "\n";
	return text.str();
}

// All eight fields must be there and the state in range before anything is stored, so published is
// untouched when this returns false.
bool decodeStatus(const std::string& text, PublishedStatus& published) {
	std::map<std::string, std::string> values = parseLines(text);
	long long state = 0, exitCode = 0, serviceExitCode = 0, pid = 0;
	uint64_t accepted = 0, checkPoint = 0, waitHint = 0, startTime = 0;
	if (!parseNumber(values, "state", state) || !parseUnsigned(values, "controlsAccepted", accepted) ||
		!parseNumber(values, "exitCode", exitCode) || !parseNumber(values, "serviceExitCode", serviceExitCode) ||
		!parseUnsigned(values, "checkPoint", checkPoint) || !parseUnsigned(values, "waitHintMs", waitHint) ||
		!parseNumber(values, "pid", pid) || !parseUnsigned(values, "startTime", startTime))
		return false;
	if (state < static_cast<int>(ServiceState::Stopped) || state > static_cast<int>(ServiceState::Paused)) return false;
	published.status.state = static_cast<ServiceState>(state);
	published.status.controlsAccepted = static_cast<uint32_t>(accepted);
	published.status.exitCode = static_cast<int>(exitCode);
	published.status.serviceExitCode = static_cast<int>(serviceExitCode);
	published.status.checkPoint = static_cast<uint32_t>(checkPoint);
	published.status.waitHintMs = static_cast<uint32_t>(waitHint);
	// Left at zero until effectiveStatus() or controlBySocket() decides from the state whether the
	// pid still applies.
	published.status.processId = 0;
	published.pid = static_cast<int>(pid);
	published.startTime = startTime;
	return true;
}

// A reply is the status text with a fault line in front. decodeReply() can therefore pass the same
// text on to decodeStatus(), which ignores the extra key.
std::string encodeReply(ServiceFault fault, const PublishedStatus& published) {
	return "fault=" + std::to_string(static_cast<int>(fault)) + "\n" + encodeStatus(published);
}

bool decodeReply(const std::string& text, ServiceFault& fault, PublishedStatus& published) {
	std::map<std::string, std::string> values = parseLines(text);
	long long number = 0;
	// The bound relies on Other being the highest fault; a fault added after it would be rejected
	// here and in serviceFault().
	if (!parseNumber(values, "fault", number) || number < 0 || number > static_cast<int>(ServiceFault::Other))
		return false;
	fault = static_cast<ServiceFault>(number);
	return decodeStatus(text, published);
}

// Hands back the file's owner as well, which callers pass to loadStatus() as the account that may
// speak for the service.
ErrorInfo loadRecord(const std::string& path, ServiceRecord& record, unsigned& owner) {
	std::string text;
	bool missing = false;
	ErrorInfo read = readFile(path, text, owner, missing);
	// An absent file is singled out before other read errors, because callers such as
	// createService() go on after DoesNotExist but stop at anything else.
	if (missing) return serviceError(ServiceFault::DoesNotExist, "the service is not registered");
	if (read) return read;
	// Root starts what a record names: only a record of its own counts for it.
	if (currentUser() == 0 && owner != 0)
		return serviceError(ServiceFault::DoesNotExist, "the record " + path + " is not root's and is ignored");
	if (!decodeRecord(text, record)) return serviceError(ServiceFault::Other, "the record " + path + " is damaged");
	return ErrorInfo();
}

// False means that there is no usable status: absent, unreadable, damaged or written by another
// account. effectiveStatus() takes each of these as not running.
bool loadStatus(const std::string& path, unsigned trustedOwner, PublishedStatus& published) {
	std::string text;
	unsigned owner = 0;
	bool missing = false;
	if (readFile(path, text, owner, missing)) return false;
	// The runtime folder is shared by every account: only the service's own account speaks for it.
	if (owner != 0 && owner != trustedOwner) return false;
	return decodeStatus(text, published);
}

// Turns what the file says into what holds now. Without a published status the result is a default
// one; a Stopped status keeps its exit codes.
ServiceStatus effectiveStatus(bool published, const PublishedStatus& status) {
	ServiceStatus result;
	if (!published) return result;
	if (status.status.state == ServiceState::Stopped) {
		result = status.status;
		result.processId = 0;
		return result;
	}
	// A killed service leaves its last status behind, for instance Running with pid 4711. Once no
	// process has that pid and start time, the result is a default status with the aborted exit
	// code.
	if (!processAlive(status.pid, status.startTime)) {
		result.exitCode = serviceProcessAbortedExitCode;
		return result;
	}
	result = status.status;
	result.processId = status.pid;
	return result;
}

// Callers hold the registry lock, so a record just created under the same name is not removed by
// mistake. Failures to remove are not reported.
void finishDeletion(const ServicePaths& paths) {
	removeFile(paths.record);
	removeFile(paths.status);
}

// Splits a command line without a shell. From "/opt/my app/svc" -n "a b" c\"d the program is
// /opt/my app/svc and the arguments are -n, a b and c"d. When it returns false the outputs may be
// partly filled and must not be used.
bool splitImagePath(const std::string& imagePath, std::string& program, std::vector<std::string>& arguments) {
	program.clear();
	arguments.clear();
	size_t i = imagePath.find_first_not_of(" \t");
	if (i == std::string::npos) return false;
	if (imagePath[i] == '"') {
		size_t close = imagePath.find('"', i + 1);
		if (close == std::string::npos) return false;
		program = imagePath.substr(i + 1, close - i - 1);
		i = close + 1;
		// A closing quote has to be followed by a blank or the end, so "/opt/a"b is refused rather
		// than joined.
		if (i < imagePath.size() && imagePath[i] != ' ' && imagePath[i] != '\t') return false;
	} else {
		size_t end = imagePath.find_first_of(" \t", i);
		program = imagePath.substr(i, end == std::string::npos ? std::string::npos : end - i);
		i = end == std::string::npos ? imagePath.size() : end;
	}
	std::string current;
	bool inArgument = false;
	bool quoted = false;
	for (; i < imagePath.size(); ++i) {
		char c = imagePath[i];
		// A backslash is special only before a quote; elsewhere it is kept as an ordinary
		// character.
		if (c == '\\' && i + 1 < imagePath.size() && imagePath[i + 1] == '"') {
			current += '"';
			inArgument = true;
			++i;
		} else if (c == '"') {
			quoted = !quoted;
			// Marks the argument as begun even if nothing follows, so that "" yields an empty
			// argument instead of none.
			inArgument = true;
		} else if (!quoted && (c == ' ' || c == '\t')) {
			// Several blanks in a row add nothing, since inArgument is already false after the
			// first.
			if (inArgument) arguments.push_back(current);
			current.clear();
			inArgument = false;
		} else {
			current += c;
			inArgument = true;
		}
	}
	if (quoted) return false;
	if (inArgument) arguments.push_back(current);
	return !program.empty();
}

}  // namespace detail

using namespace detail;

ServiceFault serviceFault(const ErrorInfo& error) {
	if (!error) return ServiceFault::None;
	int code = static_cast<int>(error.errorCode());
	// Native errors share this one code, so the native number has to tell a denial from other
	// failures.
	if (code == Public::Plinth::Error_Code_Fail)
		return isAccessDeniedNative(error.nativeError()) ? ServiceFault::AccessDenied : ServiceFault::Other;
	int fault = faultCodeBase - code;
	// Codes outside the range that serviceError() produces are not turned into an enum value; they
	// count as Other.
	if (fault > static_cast<int>(ServiceFault::None) && fault <= static_cast<int>(ServiceFault::Other))
		return static_cast<ServiceFault>(fault);
	return ServiceFault::Other;
}

namespace {

ErrorInfo checkText(const std::string& text, const char* what) {
	if (hasControlCharacter(text))
		return serviceError(ServiceFault::InvalidArgument, std::string("the ") + what + " contains a control character");
	return ErrorInfo();
}

// Checks only how the handle was opened. Callers do this first, before they touch a file or ask
// systemd.
ErrorInfo needAll(ServiceAccess access, const std::string& what) {
	if (access == ServiceAccess::All) return ErrorInfo();
	return accessDenied(what + " (opened for reading only)");
}

// Sends a control through the service's own control socket; trustedOwner is the account
// that may speak for the service besides root.
ErrorInfo controlBySocket(const std::string& name, const ServicePaths& paths, unsigned trustedOwner, uint32_t control,
						  ServiceStatus& status) {
	std::string notActive = "service '" + name + "' is not running";
	unsigned socketUser = 0;
	// The runtime folder is shared, so a socket of some other account is treated like none: it
	// could answer in the service's name.
	if (!socketOwner(paths.socket, socketUser) || (socketUser != 0 && socketUser != trustedOwner))
		return serviceError(ServiceFault::NotActive, notActive + " (no control socket)");

	std::string reply;
	ErrorInfo exchanged = exchange(paths.socket, "control=" + std::to_string(control) + "\n", controlTimeoutMs, reply);
	if (exchanged) {
		ServiceFault fault = serviceFault(exchanged);
		// These two say enough by themselves. After other failures the status file decides whether
		// the service has stopped or the exchange went wrong.
		if (fault == ServiceFault::RequestTimeout || fault == ServiceFault::AccessDenied) return exchanged;
		// The dispatcher went away meanwhile.
		PublishedStatus published;
		bool hasStatus = loadStatus(paths.status, trustedOwner, published);
		status = effectiveStatus(hasStatus, published);
		if (status.state == ServiceState::Stopped) return serviceError(ServiceFault::NotActive, notActive);
		return exchanged;
	}
	ServiceFault fault = ServiceFault::Other;
	PublishedStatus after;
	if (!decodeReply(reply, fault, after))
		return serviceError(ServiceFault::Other, "service '" + name + "' sent a reply that cannot be read");
	// Filled in before the fault is looked at, so the caller gets the current status also when the
	// control was refused.
	status = after.status;
	status.processId = status.state == ServiceState::Stopped ? 0 : after.pid;
	switch (fault) {
		case ServiceFault::None: return ErrorInfo();
		case ServiceFault::AccessDenied: return accessDenied("control service '" + name + "'");
		case ServiceFault::ControlNotAccepted:
			return serviceError(fault, "service '" + name + "' does not accept control " + std::to_string(control) + " now");
		default: return serviceError(fault, "service '" + name + "' refused control " + std::to_string(control));
	}
}

// A service of systemd that is still known to it: registered, or deleted and still running.
ErrorInfo checkSystemdService(const std::string& name) {
	ServiceRecord record;
	ErrorInfo loaded = systemd::loadService(name, record);
	// A deleted unit that still runs has no file to load, yet it can be queried and controlled
	// until it stops.
	if (serviceFault(loaded) == ServiceFault::DoesNotExist && systemd::runsWithoutFile(name)) return ErrorInfo();
	return loaded;
}

}  // namespace

// Holds its own copies of the folders and paths, so a Service does not need its ServiceManager to
// live on.
struct Service::PrivateData {
	std::string name;
	std::string stateFolder;
	std::string runtimeFolder;
	ServicePaths paths;
	ServiceAccess access = ServiceAccess::Read;
	// systemd is the service manager: the unit is the record.
	bool systemd = false;
};

Service::Service(std::unique_ptr<PrivateData> data) : data_(std::move(data)) {}
Service::~Service() {}

const std::string& Service::name() const { return data_->name; }

ErrorInfo Service::queryConfig(ServiceConfig& config) const {
	ServiceRecord record;
	unsigned owner = 0;
	ErrorInfo loaded = data_->systemd ? systemd::loadService(data_->name, record) : loadRecord(data_->paths.record, record, owner);
	if (loaded) return loaded;
	config.binaryPath = record.binaryPath;
	config.displayName = record.displayName;
	return ErrorInfo();
}

// An empty argument means "leave as it is", so neither text can be cleared through this call.
ErrorInfo Service::changeConfig(const std::string& binaryPath, const std::string& displayName) {
	if (ErrorInfo denied = needAll(data_->access, "change the configuration of service '" + data_->name + "'")) return denied;
	if (ErrorInfo bad = checkText(binaryPath, "binary path")) return bad;
	if (ErrorInfo bad = checkText(displayName, "display name")) return bad;
	if (data_->systemd) {
		ServiceRecord record;
		if (ErrorInfo loaded = systemd::loadService(data_->name, record)) return loaded;
		if (!binaryPath.empty()) record.binaryPath = binaryPath;
		if (!displayName.empty()) record.displayName = displayName;
		return systemd::writeService(record, false);
	}
	// Held from reading the record to writing it, so that two changes at once do not lose one of
	// them and a deletion mark set meanwhile is not overwritten.
	RegistryLock lock(data_->stateFolder);
	if (lock.result()) return lock.result();
	ServiceRecord record;
	unsigned owner = 0;
	if (ErrorInfo loaded = loadRecord(data_->paths.record, record, owner)) return loaded;
	if (record.deleted) return serviceError(ServiceFault::MarkedForDelete, "service '" + data_->name + "' is marked for deletion");
	if (!binaryPath.empty()) record.binaryPath = binaryPath;
	if (!displayName.empty()) record.displayName = displayName;
	return writeFileAtomic(data_->paths.record, encodeRecord(record));
}

// Returns once the new process has published a status of its own, which may still be StartPending;
// it does not wait for Running. With files the registry lock is held all that time, so a second
// start() cannot launch another process alongside.
ErrorInfo Service::start() {
	if (ErrorInfo denied = needAll(data_->access, "start service '" + data_->name + "'")) return denied;
	if (data_->systemd) return systemd::startService(data_->name, data_->runtimeFolder);
	RegistryLock lock(data_->stateFolder);
	if (lock.result()) return lock.result();
	ServiceRecord record;
	unsigned owner = 0;
	if (ErrorInfo loaded = loadRecord(data_->paths.record, record, owner)) return loaded;
	if (record.deleted) return serviceError(ServiceFault::MarkedForDelete, "service '" + data_->name + "' is marked for deletion");

	PublishedStatus published;
	bool hasStatus = loadStatus(data_->paths.status, owner, published);
	if (effectiveStatus(hasStatus, published).state != ServiceState::Stopped)
		return serviceError(ServiceFault::AlreadyRunning, "service '" + data_->name + "' is running");

	std::string program;
	std::vector<std::string> arguments;
	// The path is not searched for, so it must be absolute. Reading program[0] is valid because
	// splitImagePath() returned true only for a non-empty program.
	if (!splitImagePath(record.binaryPath, program, arguments) || program[0] != '/')
		return serviceError(ServiceFault::StartFailed,
							"service '" + data_->name + "': the registered path is no absolute executable path: " + record.binaryPath);

	// The new process must be seen by its own status, not by an old one.
	removeFile(data_->paths.status);
	// The child's dispatcher builds its paths from the name and the state folder given here. Only
	// then does it publish where the loop below looks.
	std::vector<std::string> environment = {"ZL_SERVICE_NAME=" + record.name, "ZL_STATE_DIR=" + data_->stateFolder,
											"ZL_RUNTIME_DIR=" + data_->runtimeFolder};
	int pid = 0;
	uint64_t startTime = 0;
	if (ErrorInfo spawned = spawnDetached(program, arguments, environment, pid, startTime)) return spawned;

	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
	for (;;) {
		PublishedStatus fresh;
		// Pid and start time must both match, so a status written by any other process is passed
		// over.
		if (loadStatus(data_->paths.status, owner, fresh) && fresh.pid == pid && fresh.startTime == startTime)
			return ErrorInfo();
		// Comes after the look at the status, so a service whose status was read counts as started
		// even if it has ended since.
		if (!processAlive(pid, startTime))
			return serviceError(ServiceFault::StartFailed,
								"service '" + data_->name + "': " + program + " ended before it ran the service dispatcher");
		if (std::chrono::steady_clock::now() >= deadline) {
			// Otherwise a slow process could still bring up its dispatcher after the caller was
			// told that the start failed.
			killProcess(pid, startTime);
			return serviceError(ServiceFault::RequestTimeout,
								"service '" + data_->name + "': " + program + " did not run the service dispatcher within " +
									std::to_string(startTimeoutMs) + " ms; it was ended");
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
}

// On success and on most refusals status holds the state after the control. NotActive is returned
// for a stopped service without trying its socket.
ErrorInfo Service::control(uint32_t control, ServiceStatus& status) {
	if (ErrorInfo denied = needAll(data_->access, "control service '" + data_->name + "'")) return denied;
	std::string notActive = "service '" + data_->name + "' is not running";
	if (data_->systemd) {
		if (ErrorInfo known = checkSystemdService(data_->name)) return known;
		// Stop and shutdown are systemd's: it sends the service SIGTERM.
		if (control == ServiceControl_Stop || control == ServiceControl_Shutdown)
			return systemd::stopService(data_->name, data_->runtimeFolder, status);
		if (ErrorInfo queried = systemd::queryService(data_->name, data_->runtimeFolder, status)) return queried;
		if (status.state == ServiceState::Stopped) return serviceError(ServiceFault::NotActive, notActive);
		// The zero makes root the only account whose socket and status are believed for a service
		// under systemd.
		return controlBySocket(data_->name, data_->paths, 0, control, status);
	}
	ServiceRecord record;
	unsigned owner = 0;
	// No registry lock is taken: the record is only read, and the exchange may last as long as the
	// control timeout.
	if (ErrorInfo loaded = loadRecord(data_->paths.record, record, owner)) return loaded;
	PublishedStatus published;
	bool hasStatus = loadStatus(data_->paths.status, owner, published);
	status = effectiveStatus(hasStatus, published);
	if (status.state == ServiceState::Stopped) return serviceError(ServiceFault::NotActive, notActive);
	return controlBySocket(data_->name, data_->paths, owner, control, status);
}

ErrorInfo Service::queryStatus(ServiceStatus& status) const {
	if (data_->systemd) {
		if (ErrorInfo known = checkSystemdService(data_->name)) return known;
		return systemd::queryService(data_->name, data_->runtimeFolder, status);
	}
	ServiceRecord record;
	unsigned owner = 0;
	if (ErrorInfo loaded = loadRecord(data_->paths.record, record, owner)) return loaded;
	PublishedStatus published;
	bool hasStatus = loadStatus(data_->paths.status, owner, published);
	status = effectiveStatus(hasStatus, published);
	// Reached when a marked service ended without its dispatcher removing the record, for instance
	// because it was killed. A handle opened for reading leaves the files alone.
	if (record.deleted && status.state == ServiceState::Stopped && data_->access == ServiceAccess::All) {
		RegistryLock lock(data_->stateFolder);
		ServiceRecord again;
		// Read again under the lock, because another process may have finished the deletion and
		// created the name anew since the first look. If this fails the query still succeeds.
		if (!lock.result() && !loadRecord(data_->paths.record, again, owner) && again.deleted) finishDeletion(data_->paths);
	}
	return ErrorInfo();
}

// With files, a stopped service is gone on return. A running one is only marked: it goes on and
// can be controlled, but start() and changeConfig() refuse it, and a second deletion reports
// MarkedForDelete.
ErrorInfo Service::deleteService() {
	if (ErrorInfo denied = needAll(data_->access, "delete service '" + data_->name + "'")) return denied;
	// systemd forgets the unit once it has stopped; until then it runs on.
	if (data_->systemd) return systemd::deleteService(data_->name);
	RegistryLock lock(data_->stateFolder);
	if (lock.result()) return lock.result();
	ServiceRecord record;
	unsigned owner = 0;
	if (ErrorInfo loaded = loadRecord(data_->paths.record, record, owner)) return loaded;
	if (record.deleted) return serviceError(ServiceFault::MarkedForDelete, "service '" + data_->name + "' is marked for deletion already");
	PublishedStatus published;
	bool hasStatus = loadStatus(data_->paths.status, owner, published);
	if (effectiveStatus(hasStatus, published).state == ServiceState::Stopped) {
		finishDeletion(data_->paths);
		return ErrorInfo();
	}
	// The running service's dispatcher removes the record when the service stops.
	record.deleted = true;
	return writeFileAtomic(data_->paths.record, encodeRecord(record));
}

struct ServiceManager::PrivateData {
	std::string stateFolder;
	std::string runtimeFolder;
	ServiceAccess access = ServiceAccess::Read;
	bool systemd = false;
};

ServiceManager::ServiceManager(std::unique_ptr<PrivateData> data) : data_(std::move(data)) {}
ServiceManager::~ServiceManager() {}

// The manager stays empty unless everything succeeded. Missing rights for full access show up here
// rather than at the first change.
ErrorInfo ServiceManager::open(ServiceAccess access, std::shared_ptr<ServiceManager>& manager) {
	manager.reset();
	std::unique_ptr<PrivateData> data(new PrivateData());
	data->stateFolder = stateFolderPath();
	data->runtimeFolder = Public::Plinth::machineRuntimeFolder();
	data->access = access;
	data->systemd = systemd::isRunning();
	if (data->systemd) {
		if (access == ServiceAccess::All) {
			if (ErrorInfo denied = systemd::checkManagerAccess()) return denied;
		}
	} else if (access == ServiceAccess::All) {
		// Only full access creates the state folder; opening for reading leaves the file system as
		// it is.
		if (ErrorInfo made = makeFolder(data->stateFolder)) return made;
		if (ErrorInfo denied = checkWritable(data->stateFolder)) return denied;
	}
	manager.reset(new ServiceManager(std::move(data)));
	return ErrorInfo();
}

const std::string& ServiceManager::stateFolder() const { return data_->stateFolder; }

// The new Service has full access. An existing name gives Exists, and one that is deleted but
// still running gives MarkedForDelete.
ErrorInfo ServiceManager::createService(const std::string& name, const std::string& displayName,
										const std::string& binaryPath, std::shared_ptr<Service>& service) {
	service.reset();
	if (ErrorInfo denied = needAll(data_->access, "create service '" + name + "'")) return denied;
	std::string bad = checkName(name);
	if (!bad.empty()) return serviceError(ServiceFault::InvalidArgument, bad);
	if (binaryPath.empty()) return serviceError(ServiceFault::InvalidArgument, "service '" + name + "': no binary path");
	if (ErrorInfo badText = checkText(binaryPath, "binary path")) return badText;
	if (ErrorInfo badText = checkText(displayName, "display name")) return badText;

	ServicePaths paths = servicePaths(data_->stateFolder, data_->runtimeFolder, name);
	std::unique_ptr<Service::PrivateData> data(new Service::PrivateData());
	data->name = name;
	data->stateFolder = data_->stateFolder;
	data->runtimeFolder = data_->runtimeFolder;
	data->paths = paths;
	data->access = ServiceAccess::All;
	data->systemd = data_->systemd;

	ServiceRecord record;
	record.name = name;
	record.displayName = displayName.empty() ? name : displayName;
	record.binaryPath = binaryPath;
	if (data_->systemd) {
		ServiceRecord existing;
		ErrorInfo loaded = systemd::loadService(name, existing);
		// Success in loading is the failure here: the unit is there already. Only DoesNotExist
		// lets the creation go on.
		if (!loaded) return serviceError(ServiceFault::Exists, "service '" + name + "' exists already");
		if (serviceFault(loaded) != ServiceFault::DoesNotExist) return loaded;
		if (systemd::runsWithoutFile(name))
			return serviceError(ServiceFault::MarkedForDelete, "service '" + name + "' is marked for deletion and still runs");
		if (ErrorInfo written = systemd::writeService(record, true)) return written;
		service.reset(new Service(std::move(data)));
		return ErrorInfo();
	}

	// Covers both the check and the write, so of two processes creating one name only one finds it
	// free.
	RegistryLock lock(data_->stateFolder);
	if (lock.result()) return lock.result();
	ServiceRecord existing;
	unsigned owner = 0;
	ErrorInfo loaded = loadRecord(paths.record, existing, owner);
	if (!loaded) {
		if (!existing.deleted) return serviceError(ServiceFault::Exists, "service '" + name + "' exists already");
		PublishedStatus published;
		bool hasStatus = loadStatus(paths.status, owner, published);
		if (effectiveStatus(hasStatus, published).state != ServiceState::Stopped)
			return serviceError(ServiceFault::MarkedForDelete, "service '" + name + "' is marked for deletion and still runs");
		// The old service is marked and has stopped, so its name can be used again. Its status
		// file goes too; otherwise the new service would show the old exit codes.
		finishDeletion(paths);
	} else if (serviceFault(loaded) != ServiceFault::DoesNotExist) {
		// A damaged or unreadable record stops the creation instead of being overwritten.
		return loaded;
	}

	if (ErrorInfo written = writeFileAtomic(paths.record, encodeRecord(record))) return written;
	service.reset(new Service(std::move(data)));
	return ErrorInfo();
}

// A service marked for deletion can be opened while it runs. Once it has stopped it counts as
// absent, and full access clears its files away on the same occasion.
ErrorInfo ServiceManager::openService(const std::string& name, ServiceAccess access, std::shared_ptr<Service>& service) {
	service.reset();
	std::string bad = checkName(name);
	if (!bad.empty()) return serviceError(ServiceFault::InvalidArgument, bad);
	ServicePaths paths = servicePaths(data_->stateFolder, data_->runtimeFolder, name);
	ServiceRecord record;
	if (data_->systemd) {
		if (access == ServiceAccess::All) {
			if (ErrorInfo denied = systemd::checkManagerAccess()) return denied;
		}
		if (ErrorInfo loaded = systemd::loadService(name, record)) return loaded;
	} else {
		if (access == ServiceAccess::All) {
			if (ErrorInfo denied = checkWritable(data_->stateFolder)) return denied;
		}
		unsigned owner = 0;
		if (ErrorInfo loaded = loadRecord(paths.record, record, owner)) return loaded;
		if (record.deleted) {
			PublishedStatus published;
			bool hasStatus = loadStatus(paths.status, owner, published);
			if (effectiveStatus(hasStatus, published).state == ServiceState::Stopped) {
				if (access == ServiceAccess::All) {
					RegistryLock lock(data_->stateFolder);
					ServiceRecord again;
					// The second load guards against a record that was replaced between the first
					// look and the lock.
					if (!lock.result() && !loadRecord(paths.record, again, owner) && again.deleted) finishDeletion(paths);
				}
				return serviceError(ServiceFault::DoesNotExist, "service '" + name + "' was deleted");
			}
		}
	}

	std::unique_ptr<Service::PrivateData> data(new Service::PrivateData());
	// Takes the spelling in the record, not the caller's: a service created as "Printer" and
	// opened as "PRINTER" is named "Printer".
	data->name = record.name;
	data->stateFolder = data_->stateFolder;
	data->runtimeFolder = data_->runtimeFolder;
	data->paths = paths;
	data->access = access;
	data->systemd = data_->systemd;
	service.reset(new Service(std::move(data)));
	return ErrorInfo();
}

}  // namespace Os
}  // namespace Zelmora
