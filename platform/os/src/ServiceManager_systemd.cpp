/*
 * Registers services as systemd unit files and drives them over the system bus. A record is turned
 * into unit text that carries its own encoded copy of the fields, so loading a service means
 * reading that text back rather than asking systemd. Start, stop and query read the unit's
 * properties into a UnitReading, map them to a ServiceStatus and refine that with the status the
 * service published itself. Nothing is cached between calls: an operation that needs the bus opens
 * its own connection and checks it before use. Changes to unit files have to be followed by a
 * manager reload, and start and stop jobs by polling, because systemd answers before the job is
 * done.
 */
#include "ServiceManager_systemd_p.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

namespace Zelmora {
namespace Os {
namespace detail {
namespace systemd {

using Public::Plinth::ErrorInfo;

namespace {

// The prefix and suffix decide which units count as ours. serviceNameOfUnit measures them with
// sizeof, so they must stay char arrays and not become pointers.
const char unitPrefix[] = "zl-";
const char unitSuffix[] = ".service";
const char destination[] = "org.freedesktop.systemd1";
const char managerPath[] = "/org/freedesktop/systemd1";
const char managerInterface[] = "org.freedesktop.systemd1.Manager";
// First line of each generated unit file. parseUnitFile compares it exactly, so after a change of
// this text the files already on disk would no longer be recognised.
const char marker[] = "# Written by the Zelmora service registry; rewritten when the service changes.";

// How long start waits for the service's dispatcher, as the stand-in registry does.
const int startTimeoutMs = 30000;
// One poll is a full readUnit, up to six bus round trips, so the real interval is somewhat longer
// than this.
const int pollMs = 5;

// Lower case matters for unit names: serviceNameOfUnit encodes the name again and compares the
// spelling.
const char hexDigits[] = "0123456789abcdef";

// Gives -1 for a character that is no hex digit; the decoders test for it before they combine two
// digits.
int hexValue(char c) {
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

// Values of our own keys: '%', '\' and control bytes as %XX, so that neither systemd's
// line continuation nor its specifiers see them.
std::string percentEncode(const std::string& text) {
	std::string encoded;
	// The bytes are taken as unsigned so that those from 0x80 up are not negative: UTF-8 text then
	// passes unchanged and the shift below stays within the digit table. For example "100%"
	// becomes "100%25" and a tab becomes "%09".
	for (unsigned char c : text) {
		if (c == '%' || c == '\\' || c < 0x20 || c == 0x7f) {
			encoded += '%';
			encoded += hexDigits[c >> 4];
			encoded += hexDigits[c & 0x0f];
		} else {
			encoded += static_cast<char>(c);
		}
	}
	return encoded;
}

// Reverses percentEncode. On false, decoded may hold the part read so far, so callers must not use
// it.
bool percentDecode(const std::string& text, std::string& decoded) {
	decoded.clear();
	for (size_t i = 0; i < text.size(); ++i) {
		if (text[i] != '%') {
			decoded += text[i];
			continue;
		}
		// Both digits must still be there: in "%25" the size is 3 and i + 2 is 2, which passes,
		// while "%2" is rejected.
		if (i + 2 >= text.size()) return false;
		int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
		if (high < 0 || low < 0) return false;
		decoded += static_cast<char>(high * 16 + low);
		i += 2;
	}
	return true;
}

// A word of ExecStart= or a value of Environment=: double-quoted, with systemd's C
// escapes, specifiers ('%') and, for commands, variables ('$') taken literally.
std::string quoteForUnit(const std::string& text, bool command) {
	// With command set, the text $5 100% becomes "$$5 100%%". An Environment= value keeps its
	// single '$', since systemd expands no variables there and a doubled one would reach the
	// service as two.
	std::string quoted = "\"";
	for (char c : text) {
		if (c == '\\' || c == '"') {
			quoted += '\\';
			quoted += c;
		} else if (c == '%') {
			quoted += "%%";
		} else if (c == '$' && command) {
			quoted += "$$";
		} else {
			quoted += c;
		}
	}
	return quoted + "\"";
}

// Description= is for people only: no specifiers, no line continuation.
std::string plainDescription(const std::string& text) {
	// The result cannot be turned back, as a backslash becomes a slash. The exact display name is
	// therefore stored in a key of its own.
	std::string plain;
	for (char c : text) {
		if (c == '%') plain += "%%";
		else if (c == '\\') plain += '/';
		else plain += c;
	}
	return plain;
}

std::string unitPath(const std::string& name) { return unitFolder() + "/" + unitName(name); }

// One connection to the system bus per operation.
class Bus {
public:
	// On failure sd-bus returns a negative errno and bus_ stays null, so callers check result()
	// before they use get(). The destructor needs no test, since sd-bus accepts null there.
	Bus() { opened_ = sd_bus_open_system(&bus_); }
	~Bus() { sd_bus_flush_close_unref(bus_); }
	Bus(const Bus&) = delete;
	Bus& operator=(const Bus&) = delete;
	sd_bus* get() const { return bus_; }
	ErrorInfo result() const {
		if (opened_ >= 0) return ErrorInfo();
		return ErrorInfo::fromNative(-opened_, "connect to the system bus");
	}

private:
	sd_bus* bus_ = nullptr;
	int opened_ = 0;
};

// Owns the sd_bus_error of one call and frees it at the end of the scope. It must outlive the
// toError call that copies its message.
class BusError {
public:
	BusError() : error_(SD_BUS_ERROR_NULL) {}
	~BusError() { sd_bus_error_free(&error_); }
	BusError(const BusError&) = delete;
	BusError& operator=(const BusError&) = delete;
	sd_bus_error* get() { return &error_; }
	ErrorInfo toError(int result, const std::string& operation) const {
		std::string message = operation;
		if (error_.message != nullptr) message += ": " + std::string(error_.message);
		if (sd_bus_error_has_name(&error_, "org.freedesktop.systemd1.NoSuchUnit"))
			return serviceError(ServiceFault::DoesNotExist, message);
		// The error sent over the bus is preferred; without one, the negative return value of the
		// call is used. EIO replaces a zero, so that a failed call does not end up with the code
		// for success.
		int native = sd_bus_error_is_set(&error_) ? sd_bus_error_get_errno(&error_) : -result;
		return ErrorInfo::fromNative(native != 0 ? native : EIO, message);
	}

private:
	sd_bus_error error_;
};

// Owns the message of one reply. Strings read from it point into the message, so they must be
// copied before the Reply goes out of scope.
class Reply {
public:
	~Reply() { sd_bus_message_unref(message_); }
	sd_bus_message** out() { return &message_; }
	sd_bus_message* get() const { return message_; }

private:
	sd_bus_message* message_ = nullptr;
};

// The arguments go into a C variadic call, where the compiler does not check them against types.
// An "s" needs a const char*, a "b" an int, and an "as" a count followed by that many strings.
template <typename... Args>
ErrorInfo callManager(Bus& bus, const char* method, Reply& reply, const char* types, Args... args) {
	BusError error;
	int result = sd_bus_call_method(bus.get(), destination, managerPath, managerInterface, method, error.get(), reply.out(),
									types, args...);
	if (result < 0) return error.toError(result, std::string("systemd ") + method);
	return ErrorInfo();
}

// Queues a start or stop job of the unit ("replace": it takes over from a queued one).
ErrorInfo unitJob(Bus& bus, const char* method, const std::string& unit) {
	Reply reply;
	// Success means only that the job was accepted, not that the unit changed state. That is why
	// startService and stopService poll readUnit afterwards.
	return callManager(bus, method, reply, "ss", unit.c_str(), "replace");
}

// systemd works from its loaded copy of a unit, so this has to follow each write or removal of a
// unit file.
ErrorInfo reloadManager(Bus& bus) {
	Reply reply;
	return callManager(bus, "Reload", reply, "");
}

ErrorInfo stringProperty(Bus& bus, const std::string& path, const char* interface, const char* property, std::string& value) {
	BusError error;
	char* text = nullptr;
	int result = sd_bus_get_property_string(bus.get(), destination, path.c_str(), interface, property, error.get(), &text);
	if (result < 0) return error.toError(result, std::string("read ") + property);
	value = text != nullptr ? text : "";
	// sd-bus allocates the string with malloc and hands it over, so it is released with free once
	// copied.
	std::free(text);
	return ErrorInfo();
}

// The type code must match T exactly, as sd-bus writes the value straight through the pointer: 't'
// needs a uint64_t and 'u' a uint32_t.
template <typename T>
ErrorInfo trivialProperty(Bus& bus, const std::string& path, const char* interface, const char* property, char type, T& value) {
	BusError error;
	int result = sd_bus_get_property_trivial(bus.get(), destination, path.c_str(), interface, property, error.get(), type, &value);
	if (result < 0) return error.toError(result, std::string("read ") + property);
	return ErrorInfo();
}

struct UnitReading {
	UnitState state;
	std::string loadState;
	// Monotonic time in microseconds at which the unit last became inactive or failed, 0 if it has
	// not yet. startService compares two readings of it to tell a new run from an old one.
	uint64_t inactiveEnter = 0;
};

// LoadUnit is used because it also answers for a unit that systemd does not hold in memory; a unit
// without a file then shows up as LoadState "not-found" rather than as an error. The properties
// are fetched one by one, so they may stem from slightly different moments.
ErrorInfo readUnit(Bus& bus, const std::string& name, UnitReading& reading) {
	std::string unit = unitName(name);
	Reply reply;
	if (ErrorInfo loaded = callManager(bus, "LoadUnit", reply, "s", unit.c_str())) return loaded;
	const char* path = nullptr;
	int result = sd_bus_message_read(reply.get(), "o", &path);
	if (result < 0 || path == nullptr) return ErrorInfo::fromNative(result < 0 ? -result : EIO, "read the path of " + unit);
	std::string objectPath = path;
	const char* unitInterface = "org.freedesktop.systemd1.Unit";
	const char* serviceInterface = "org.freedesktop.systemd1.Service";
	if (ErrorInfo failed = stringProperty(bus, objectPath, unitInterface, "LoadState", reading.loadState)) return failed;
	if (ErrorInfo failed = stringProperty(bus, objectPath, unitInterface, "ActiveState", reading.state.activeState))
		return failed;
	if (ErrorInfo failed = trivialProperty(bus, objectPath, unitInterface, "InactiveEnterTimestampMonotonic", 't',
										   reading.inactiveEnter))
		return failed;
	// A unit that was never loaded has no service properties.
	if (reading.loadState == "not-found") return ErrorInfo();
	uint32_t mainPid = 0;
	if (ErrorInfo failed = trivialProperty(bus, objectPath, serviceInterface, "MainPID", 'u', mainPid)) return failed;
	reading.state.mainPid = static_cast<int>(mainPid);
	return stringProperty(bus, objectPath, serviceInterface, "Result", reading.state.result);
}

// systemd's state, refined by what the service itself published (pause and continue are
// its own): trusted only from root and from systemd's main process of the unit.
ServiceStatus currentStatus(const std::string& name, const std::string& runtimeFolder, const UnitState& unit) {
	ServiceStatus status = statusOfUnit(unit);
	if (status.state == ServiceState::Stopped) return status;
	// From here on systemd sees a process or a transition, and the published status can add to it.
	// If that is missing, belongs to another pid or its process is gone, systemd's view stands
	// alone; a file left by an earlier run drops out this way.
	ServicePaths paths = servicePaths(stateFolderPath(), runtimeFolder, name);
	PublishedStatus published;
	if (!loadStatus(paths.status, 0, published) || published.pid != unit.mainPid ||
		!processAlive(published.pid, published.startTime))
		return status;
	// The published state wins while the unit is active, so a paused service shows as paused.
	// During "activating" it wins only if it says StartPending too: a service that already
	// published Running stays StartPending until systemd agrees, and only its accepted controls
	// are taken over.
	if (unit.activeState == "active" || unit.activeState == "reloading" ||
		(unit.activeState == "activating" && published.status.state == ServiceState::StartPending)) {
		status = published.status;
		status.processId = unit.mainPid;
	} else {
		status.controlsAccepted = published.status.controlsAccepted;
	}
	return status;
}

bool isStoppedState(const std::string& activeState) { return activeState == "inactive" || activeState == "failed"; }

int elapsedMs(std::chrono::steady_clock::time_point since) {
	return static_cast<int>(
		std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

bool isRunning() {
	// The test suite's guard: its registry tests never reach the machine's own systemd.
	const char* forced = std::getenv("ZL_SERVICE_REGISTRY");
	if (forced != nullptr && std::strcmp(forced, "stand-in") == 0) return false;
	// sd_booted is negative on failure, which counts here as no systemd.
	return sd_booted() > 0;
}

// systemd sets NOTIFY_SOCKET for a Type=notify service, the type that unitFileText writes.
bool startedBySystemd() {
	const char* socket = std::getenv("NOTIFY_SOCKET");
	return socket != nullptr && *socket != '\0';
}

void notify(const std::string& state) {
	// The 0 leaves NOTIFY_SOCKET in the environment, so that later reports still find it.
	if (startedBySystemd()) sd_notify(0, state.c_str());
}

std::string unitName(const std::string& serviceName) {
	// As systemd-escape: letters, digits, ':' and '_' and a '.' that does not lead stay;
	// '/' (never in a service name) would be '-'; every other byte is \xNN.
	std::string unit = unitPrefix;
	// The name "my-app" gives "zl-my\x2dapp.service", and ".a" gives "zl-\x2ea.service". Since '-'
	// and the backslash are escaped themselves, two different names cannot end up with the same
	// unit.
	for (size_t i = 0; i < serviceName.size(); ++i) {
		unsigned char c = static_cast<unsigned char>(serviceName[i]);
		bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
					 (c == '.' && i > 0);
		if (plain) {
			unit += static_cast<char>(c);
		} else {
			unit += "\\x";
			unit += hexDigits[c >> 4];
			unit += hexDigits[c & 0x0f];
		}
	}
	return unit + unitSuffix;
}

bool serviceNameOfUnit(const std::string& unit, std::string& serviceName) {
	serviceName.clear();
	size_t prefix = sizeof(unitPrefix) - 1, suffix = sizeof(unitSuffix) - 1;
	// Comparing the size first keeps the substr below from underflowing and demands at least one
	// character between prefix and suffix: "zl-.service" is 11 long and is rejected.
	if (unit.size() <= prefix + suffix || unit.compare(0, prefix, unitPrefix) != 0 ||
		unit.compare(unit.size() - suffix, suffix, unitSuffix) != 0)
		return false;
	std::string escaped = unit.substr(prefix, unit.size() - prefix - suffix);
	for (size_t i = 0; i < escaped.size(); ++i) {
		if (escaped[i] == '\\') {
			// An escape takes four characters, a backslash, 'x' and two digits, and all must lie
			// within the name.
			if (i + 3 >= escaped.size() || escaped[i + 1] != 'x') return false;
			int high = hexValue(escaped[i + 2]), low = hexValue(escaped[i + 3]);
			if (high < 0 || low < 0) return false;
			serviceName += static_cast<char>(high * 16 + low);
			i += 3;
		} else {
			serviceName += escaped[i];
		}
	}
	// Only the one spelling unitName makes counts, so a name has exactly one unit.
	return !serviceName.empty() && unitName(serviceName) == unit;
}

std::string unitFolder() { return "/etc/systemd/system"; }

bool unitFileText(const ServiceRecord& record, std::string& text, std::string& why) {
	std::string program;
	std::vector<std::string> arguments;
	// ExecStart= gets the program and its arguments as separate words, so the path must split
	// cleanly. Relative paths are refused because there is no working folder to resolve them
	// against.
	if (!splitImagePath(record.binaryPath, program, arguments) || program.empty() || program[0] != '/') {
		why = "the registered path is no absolute executable path: " + record.binaryPath;
		return false;
	}
	std::string command = quoteForUnit(program, true);
	// Each argument is quoted on its own, so one that contains spaces reaches the service as a
	// single argument.
	for (const std::string& argument : arguments) command += " " + quoteForUnit(argument, true);
	std::ostringstream unit;
	// The X- keys hold the record itself; systemd ignores keys with that prefix. They are needed
	// because Description= and ExecStart= are rewritten for systemd and would not give the
	// original text back. A key added here must also be read in parseUnitFile.
	unit << marker << "\n"
		 << "[Unit]\n"
		 << "Description=" << plainDescription(record.displayName.empty() ? record.name : record.displayName) << "\n"
		 << "X-ZelmoraName=" << percentEncode(record.name) << "\n"
		 << "X-ZelmoraDisplayName=" << percentEncode(record.displayName) << "\n"
		 << "X-ZelmoraBinaryPath=" << percentEncode(record.binaryPath) << "\n"
		 << "\n[Service]\n"
		 // The dispatcher reports READY=1 and STOPPING=1.
		 << "Type=notify\n"
		 << "NotifyAccess=main\n"
		 << "ExecStart=" << command << "\n"
		 << "Environment=" << quoteForUnit("ZL_SERVICE_NAME=" + record.name, false) << "\n"
		 << "User=root\n"
		 // A stop signals the service's own process only: what else it ends is its own rule
		 // (the server's service leaves its module host running, the client's service ends
		 // only the host it started).
		 << "KillMode=process\n"
		 << "TimeoutStartSec=" << startTimeoutMs / 1000 << "\n"
		 << "TimeoutStopSec=" << controlTimeoutMs / 1000 << "\n"
		 << "StandardOutput=journal\n"
		 << "StandardError=journal\n"
		 << "\n[Install]\n"
		 << "WantedBy=multi-user.target\n";
	text = unit.str();
	return true;
}

bool parseUnitFile(const std::string& text, ServiceRecord& record) {
	std::istringstream lines(text);
	std::string line;
	if (!std::getline(lines, line) || line != marker) return false;
	std::map<std::string, std::string> values;
	while (std::getline(lines, line)) {
		if (line.compare(0, 9, "X-Zelmora") != 0) continue;
		// The first '=' ends the key, so a value may contain more of them, as in a path with
		// "--port=80". If a key occurs twice, the later line wins.
		size_t equals = line.find('=');
		if (equals == std::string::npos) continue;
		values[line.substr(0, equals)] = line.substr(equals + 1);
	}
	ServiceRecord parsed;
	if (values.count("X-ZelmoraName") == 0 || values.count("X-ZelmoraBinaryPath") == 0) return false;
	// A missing display name is no error: the map lookup creates an empty entry, which decodes to
	// an empty string. Name and binary path were checked above.
	if (!percentDecode(values["X-ZelmoraName"], parsed.name) || !percentDecode(values["X-ZelmoraDisplayName"], parsed.displayName) ||
		!percentDecode(values["X-ZelmoraBinaryPath"], parsed.binaryPath) || parsed.name.empty())
		return false;
	// The caller's record is assigned only after all fields decoded, so a rejected file leaves it
	// unchanged.
	record = parsed;
	return true;
}

// Works on the passed values alone, without the bus. An activeState that is not named here is
// treated like a stopped unit.
ServiceStatus statusOfUnit(const UnitState& unit) {
	ServiceStatus status;
	status.controlsAccepted = ServiceAccept_Stop | ServiceAccept_Shutdown;
	if (unit.activeState == "active" || unit.activeState == "reloading") {
		status.state = ServiceState::Running;
	} else if (unit.activeState == "activating") {
		status.state = ServiceState::StartPending;
	} else if (unit.activeState == "deactivating") {
		status.state = ServiceState::StopPending;
	} else {
		// Drops the accepted controls set above, since nothing is left to take them.
		status = ServiceStatus();
		// A process that ended without reporting stopped (crash, kill, failed start).
		if (unit.activeState == "failed" || (!unit.result.empty() && unit.result != "success"))
			status.exitCode = serviceProcessAbortedExitCode;
		return status;
	}
	status.processId = unit.mainPid;
	return status;
}

ErrorInfo checkManagerAccess() { return checkWritable(unitFolder()); }

ErrorInfo loadService(const std::string& name, ServiceRecord& record) {
	std::string text;
	unsigned owner = 0;
	bool missing = false;
	std::string path = unitPath(name);
	ErrorInfo read = readFile(path, text, owner, missing);
	// Tested before the general read error, so that callers can tell an unregistered service from
	// a file that could not be read.
	if (missing) return serviceError(ServiceFault::DoesNotExist, "the service is not registered");
	if (read) return read;
	// The file must belong to root, carry the marker and name the very service asked for. On a
	// name mismatch record has already been filled, so it is valid only when this returns no
	// error.
	if (owner != 0 || !parseUnitFile(text, record) || record.name != name)
		return serviceError(ServiceFault::Other, "the unit file " + path + " is not one of the service registry's");
	return ErrorInfo();
}

ErrorInfo writeService(const ServiceRecord& record, bool created) {
	std::string text, why;
	if (!unitFileText(record, text, why)) return serviceError(ServiceFault::InvalidArgument, "service '" + record.name + "': " + why);
	// The connection comes before the write: if the bus cannot be reached, no unit file is left
	// behind that systemd has not heard of.
	Bus bus;
	if (bus.result()) return bus.result();
	std::string path = unitPath(record.name);
	if (ErrorInfo written = writeFileAtomic(path, text)) return written;
	if (ErrorInfo reloaded = reloadManager(bus)) return reloaded;
	// A replaced file needs the reload only; whether the unit is enabled stays as it was.
	if (!created) return ErrorInfo();
	std::string unit = unitName(record.name);
	// The arguments are one unit name, then runtime = 0, which makes the links last across
	// reboots, and force = 0, which leaves conflicting links alone.
	Reply reply;
	// Enabled: systemd starts it at boot (multi-user.target), as an automatic service.
	ErrorInfo enabled = callManager(bus, "EnableUnitFiles", reply, "asbb", 1, unit.c_str(), 0, 0);
	// Takes the new registration back, so that a failed creation does not leave a service that
	// would not start at boot. The caller gets the error of the enabling, not one from the
	// cleanup.
	if (enabled) {
		removeFile(path);
		reloadManager(bus);
	}
	return enabled;
}

ErrorInfo startService(const std::string& name, const std::string& runtimeFolder) {
	ServiceRecord record;
	if (ErrorInfo loaded = loadService(name, record)) return loaded;
	Bus bus;
	if (bus.result()) return bus.result();
	// This reading does two jobs: it refuses a unit that is not stopped, and its timestamp is the
	// baseline for noticing a failed start below. It must therefore be taken before the job is
	// queued.
	UnitReading before;
	if (ErrorInfo read = readUnit(bus, name, before)) return read;
	if (!isStoppedState(before.state.activeState))
		return serviceError(ServiceFault::AlreadyRunning, "service '" + name + "' is running");
	std::string unit = unitName(name);
	if (ErrorInfo started = unitJob(bus, "StartUnit", unit)) return started;

	auto since = std::chrono::steady_clock::now();
	for (;;) {
		UnitReading now;
		if (ErrorInfo read = readUnit(bus, name, now)) return read;
		const std::string& state = now.state.activeState;
		if (state == "active" || state == "reloading" || state == "deactivating") return ErrorInfo();
		// While the unit is still activating, a status published by its main process already
		// proves that the dispatcher runs, so the start need not wait for READY=1. The test
		// against 0 keeps an unset pid on both sides from counting as a match.
		if (state == "activating") {
			ServicePaths paths = servicePaths(stateFolderPath(), runtimeFolder, name);
			PublishedStatus published;
			if (loadStatus(paths.status, 0, published) && published.pid == now.state.mainPid && published.pid != 0)
				return ErrorInfo();
		}
		// The first polls may still see the old stopped state, because the job is only queued. If
		// the unit went inactive at 5000000 before the start, the same value means keep waiting,
		// while 7200000 means that it ran and ended again.
		if (isStoppedState(state) && now.inactiveEnter > before.inactiveEnter)
			return serviceError(ServiceFault::StartFailed, "service '" + name + "': " + record.binaryPath +
															   " ended before it ran the service dispatcher (" +
															   now.state.result + ")");
		if (elapsedMs(since) >= startTimeoutMs) {
			// The unit is stopped so that it does not come up after the caller was told of the
			// timeout. The result of the stop is not looked at, as the timeout is the error to
			// report.
			unitJob(bus, "StopUnit", unit);
			return serviceError(ServiceFault::RequestTimeout, "service '" + name + "' did not run the service dispatcher within " +
																  std::to_string(startTimeoutMs) + " ms; it was stopped");
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
	}
}

ErrorInfo stopService(const std::string& name, const std::string& runtimeFolder, ServiceStatus& status) {
	Bus bus;
	if (bus.result()) return bus.result();
	UnitReading before;
	if (ErrorInfo read = readUnit(bus, name, before)) return read;
	// Both conditions are needed: a service deleted while running has no file any more but can
	// still be stopped. For the same reason loadService is not called here.
	if (before.loadState == "not-found" && isStoppedState(before.state.activeState))
		return serviceError(ServiceFault::DoesNotExist, "the service is not registered");
	status = currentStatus(name, runtimeFolder, before.state);
	if (status.state == ServiceState::Stopped) return serviceError(ServiceFault::NotActive, "service '" + name + "' is not running");
	// No job is queued during a start or a stop; the caller receives the pending state in status
	// along with the error.
	if (status.state == ServiceState::StartPending || status.state == ServiceState::StopPending)
		return serviceError(ServiceFault::ControlNotAccepted, "service '" + name + "' does not accept a stop now");
	if (ErrorInfo stopped = unitJob(bus, "StopUnit", unitName(name))) return stopped;
	// The stop control returns once the service took it: it left the running state.
	auto since = std::chrono::steady_clock::now();
	for (;;) {
		UnitReading now;
		if (ErrorInfo read = readUnit(bus, name, now)) return read;
		// A unit that is still deactivating is enough. The caller may thus get StopPending and has
		// to query again to see the end.
		if (now.state.activeState != "active" && now.state.activeState != "reloading") {
			status = currentStatus(name, runtimeFolder, now.state);
			return ErrorInfo();
		}
		// On a timeout status still holds the reading from before the stop, and the queued job is
		// not cancelled.
		if (elapsedMs(since) >= controlTimeoutMs)
			return serviceError(ServiceFault::RequestTimeout, "service '" + name + "' did not take the stop control in time");
		std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
	}
}

// An unregistered name is no error here: systemd reports such a unit as inactive with no result,
// which maps to a default ServiceStatus. Callers that need the difference use loadService.
ErrorInfo queryService(const std::string& name, const std::string& runtimeFolder, ServiceStatus& status) {
	Bus bus;
	if (bus.result()) return bus.result();
	UnitReading reading;
	if (ErrorInfo read = readUnit(bus, name, reading)) return read;
	status = currentStatus(name, runtimeFolder, reading.state);
	return ErrorInfo();
}

ErrorInfo deleteService(const std::string& name) {
	ServiceRecord record;
	// Also makes sure that the file about to be removed is one of the registry's own.
	if (ErrorInfo loaded = loadService(name, record)) return loaded;
	Bus bus;
	if (bus.result()) return bus.result();
	std::string unit = unitName(name);
	Reply reply;
	// Disabling comes first, so that no link for the boot target is left pointing to a removed
	// file. If it fails, the service stays registered and the deletion can be repeated.
	if (ErrorInfo disabled = callManager(bus, "DisableUnitFiles", reply, "asb", 1, unit.c_str(), 0)) return disabled;
	if (ErrorInfo removed = removeFile(unitPath(name))) return removed;
	return reloadManager(bus);
}

// False also covers a bus or read failure, so it does not prove that nothing runs. After the
// reload in deleteService, systemd keeps a running unit in memory with LoadState "not-found", and
// that pairing with a state that is not stopped is what is tested.
bool runsWithoutFile(const std::string& name) {
	Bus bus;
	if (bus.result()) return false;
	UnitReading reading;
	if (readUnit(bus, name, reading)) return false;
	return reading.loadState == "not-found" && !isStoppedState(reading.state.activeState);
}

}  // namespace systemd
}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
