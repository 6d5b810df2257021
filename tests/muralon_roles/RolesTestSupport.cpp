/*
 * Gives the test executable its child modes and a test its own set of folders. runChildMode reads
 * the first argument, plays that one part and hands the exit code back to main. RoleFolders puts
 * the folders and the owner's pid into the environment, which the children inherit. Children
 * answer through files in the reports folder, named by kind and pid, and the tests poll for them.
 * When a test ends, the processes are killed first and their shared memory is removed next, while
 * the folders still exist.
 */
#include "RolesTestSupport.h"

#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <QSharedMemory>

#include "Muralon/ClientMappings.h"
#include "Muralon/MuralonHost.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/ServiceController.h"
#include "Muralon/SystemTray.h"
#include "Muralon/VirtualScreenProcess.h"
#include "Plinth/Process.h"
#include "Plinth/StringEx.h"
#include "Protocol/ZLPacket.h"
#include "ZlTestSupport/Wait.h"
#include "os/ServiceManager.h"

namespace RolesTest {

using namespace Zelmora::Muralon;

namespace {

// Unset and empty variables look the same to the callers. The check is needed because a
// std::string must not be built from a null pointer.
std::string environment(const char* name) {
	const char* value = std::getenv(name);
	return value != nullptr ? value : std::string();
}

std::string reportsFolder() { return environment("ZL_ROLES_TEST_REPORT"); }

// Does nothing when no reports folder is set. Names have the form kind-pid, as in host-812, and
// reportedPids takes the pid from the name, not from the content.
void report(const std::string& name, const std::string& content) {
	std::string folder = reportsFolder();
	if (!folder.empty()) ZlTest::writeTextFile(folder + "/" + name, content);
}

void reportPid(const std::string& kind) { report(kind + "-" + std::to_string(::getpid()), std::to_string(::getpid())); }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A child never outlives the test that started it, whatever happens to the test.
void watchOwner() {
	// A missing or unreadable value becomes 0 and is not watched: kill with pid 0 would address
	// the caller's own process group.
	int owner = std::atoi(environment("ZL_ROLES_TEST_OWNER").c_str());
	if (owner <= 0) return;
	std::thread([owner]() {
		for (;;) {
			// Signal 0 only asks whether the pid exists. ESRCH alone means gone, since EPERM comes
			// from a living process of another user. _exit ends the whole process from this thread
			// without running destructors that other threads may still depend on.
			if (::kill(owner, 0) != 0 && errno == ESRCH) ::_exit(0);
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
	}).detach();
}

// Never returns, so watchOwner has to be running before this is called; otherwise only a signal
// would end the child.
void waitForever() {
	for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Until the owner is gone (watchOwner) or the test drops the release file.
void waitForRelease() {
	std::string release = reportsFolder() + "/release";
	while (!exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The result of open is not looked at, so the host and tray modes go on when no service is
// registered.
void setUpController() {
	setProcessServiceController(std::make_shared<ServiceController>(
		clientServiceName(), Public::Plinth::StringEx::string2wstring(executablePath())));
	processServiceController()->open();
}

// Plays a display: "/ui screen-1 recover" makes argv[2], screen-1, the name of the segment to
// read. A key missing from the report tells how far it got: no segmentSize means the segment could
// not be attached, and no screenId that the payload could not be read or parsed.
int fakeDisplay(int argc, char** argv) {
	Json state;
	state["pid"] = ::getpid();
	Json arguments = Json::array();
	for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
	state["args"] = arguments;
	if (argc >= 3) {
		QSharedMemory segment;
		setMappingKey(segment, screenSegmentName(argv[2]));
		if (segment.attach(QSharedMemory::ReadOnly)) {
			state["segmentSize"] = segment.size();
			state["lengthWord"] = readWord(segment.constData(), 0);
			state["reservedWord"] = readWord(segment.constData(), 4);
			std::string payload;
			Zelmora::Protocol::ZLProtoMuralonCreateInfo record;
			if (readScreenSegmentPayload(segment, payload) &&
				Zelmora::Protocol::ZLPacket::parseFromString(payload, &record, true)) {
				state["screenId"] = record.virtualScreen.config.id;
				state["screenName"] = record.virtualScreen.config.name;
				state["address"] = record.systemInfo.address;
				state["payloadBytes"] = payload.size();
			}
			segment.detach();
		}
	}
	// Written last, once the segment has been read and released, so a report that parses is
	// complete.
	report("ui-" + std::to_string(::getpid()) + ".json", state.dump());
	waitForever();
	return 0;
}

int plainService() {
	// Static, so that both lambdas reach it without a capture; the control handler still uses it
	// after the service main has returned.
	static Zelmora::Os::ServiceStatusHandle handle;
	Zelmora::Os::ServiceDispatcher::ServiceMain main([](const std::vector<std::string>&) {
		handle = Zelmora::Os::ServiceDispatcher::registerControlHandler(
			"plain", Zelmora::Os::ServiceDispatcher::ControlHandler([](uint32_t control) {
				Zelmora::Os::ServiceStatus status;
				status.controlsAccepted = Zelmora::Os::ServiceAccept_Stop;
				// Any control but Stop is answered with Running.
				status.state = control == Zelmora::Os::ServiceControl_Stop ? Zelmora::Os::ServiceState::Stopped
																		   : Zelmora::Os::ServiceState::Running;
				Zelmora::Os::ServiceDispatcher::setServiceStatus(handle, status);
			}));
		Zelmora::Os::ServiceStatus running;
		running.state = Zelmora::Os::ServiceState::Running;
		running.controlsAccepted = Zelmora::Os::ServiceAccept_Stop;
		Zelmora::Os::ServiceDispatcher::setServiceStatus(handle, running);
	});
	return Zelmora::Os::ServiceDispatcher::run("plain", main) ? -1 : 0;
}

int reportEnvironment(const std::string& path) {
	Json state;
	// All three keys are written in every case; an unset variable shows as an empty text.
	for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR"}) state[name] = environment(name);
	return ZlTest::writeTextFile(path, state.dump()) ? 0 : 1;
}

}  // namespace

// exitCode is set whenever true is returned. A mode that lacks its values, such as --hold-instance
// without a name, matches no branch and gives false, so the caller goes on to the tests.
bool runChildMode(int argc, char** argv, int& exitCode) {
	std::string mode = argc >= 2 ? argv[1] : "";
	// As in Muralon, the role word comes first: the host inherits the service's marker.
	if (mode.empty() && Public::Plinth::Process::isService()) {
		watchOwner();
		reportPid("service");
		// With the value "plain" a small service that starts no host takes the place of the real
		// service role.
		exitCode = environment("ZL_ROLES_TEST_SERVICE") == "plain" ? plainService() : runServiceDispatcher();
		return true;
	}
	if (mode == "/ui") {
		watchOwner();
		exitCode = fakeDisplay(argc, argv);
	} else if (mode == "/host") {
		watchOwner();
		reportPid("host");
		setUpController();
		exitCode = main_host();
	} else if (mode == "--tray") {
		watchOwner();
		setUpController();
		exitCode = main_tray(false);
	} else if (mode == "--hold-host-mapping" && argc >= 4) {
		watchOwner();
		// The mapping lives only as long as this local object, so the child has to stay in this
		// branch while others are to find it.
		QSharedMemory mapping;
		if (createHostMapping(mapping, clientServiceName(), std::strtoul(argv[2], nullptr, 10),
							  std::strtoul(argv[3], nullptr, 10))) {
			exitCode = 3;
		} else {
			// Reported only once the mapping exists, which lets a test wait for this file before
			// it goes on.
			report("holding-" + std::to_string(::getpid()), "");
			waitForRelease();
			exitCode = 0;
		}
	} else if (mode == "--hold-instance" && argc >= 3) {
		watchOwner();
		if (isInstanceRunning(argv[2])) {
			exitCode = 2;
		} else {
			report("instance-" + std::to_string(::getpid()), argv[2]);
			waitForRelease();
			exitCode = 0;
		}
	} else if (mode == "--probe-instance" && argc >= 3) {
		// No owner is watched here, since a probe ends by itself after one look.
		exitCode = isInstanceRunning(argv[2]) ? 1 : 0;
	} else if (mode == "--stubborn-tray") {
		watchOwner();
		QSharedMemory mapping;
		if (createTrayMapping(mapping, clientServiceName(), static_cast<uint32_t>(::getpid()))) {
			exitCode = 3;
		} else {
			report("tray-" + std::to_string(::getpid()), "");
			// Unlike the holding modes this one ignores the release file; it ends by a signal or
			// with its owner.
			waitForever();
		}
	} else if (mode == "--job-owner" && argc >= 3) {
		watchOwner();
		reportPid("jobowner");
		Zelmora::Protocol::ZLProtoMuralonCreateInfo record;
		record.virtualScreen.config.id = argv[2];
		// waitForever does not return, so the destructor of screen never runs once it has started:
		// this process can only end without cleaning up.
		VirtualScreenProcess screen(record);
		if (screen.start(false, std::string())) {
			exitCode = 3;
		} else {
			waitForever();
		}
	} else if (mode == "--launch-in-session" && argc >= 3) {
		std::shared_ptr<Public::Plinth::Process> process;
		uint32_t processId = 0;
		bool launched = createProcessInSession(executablePath(), {"--report-environment", argv[2]}, false, process, processId);
		// Success means that the program was launched and ended within ten seconds. Its own exit
		// code is not read; what it found is in the file named by argv[2].
		exitCode = launched && process->waitExit(10000) ? 0 : 1;
	} else if (mode == "--report-environment" && argc >= 3) {
		exitCode = reportEnvironment(argv[2]);
	} else {
		return false;
	}
	return true;
}

// The umask can take bits away from mkdir, so chmod sets the open modes of run and reports again;
// the sticky bit on run keeps users from removing each other's files. The variables belong to the
// whole process, so two of these objects must not live at the same time.
RoleFolders::RoleFolders() : dir_("muralon-roles") {
	::mkdir(state().c_str(), 0755);
	::mkdir(run().c_str(), 01777);
	::chmod(run().c_str(), 01777);
	::mkdir(client().c_str(), 0755);
	::mkdir(reports().c_str(), 0777);
	::chmod(reports().c_str(), 0777);
	::setenv("ZL_STATE_DIR", state().c_str(), 1);
	::setenv("ZL_RUNTIME_DIR", run().c_str(), 1);
	::setenv("ZL_CLIENT_DIR", client().c_str(), 1);
	::setenv("ZL_SYSTEMS_FILE", systemsFile().c_str(), 1);
	::setenv("ZL_ROLES_TEST_REPORT", reports().c_str(), 1);
	::setenv("ZL_ROLES_TEST_OWNER", std::to_string(::getpid()).c_str(), 1);
}

// dir_ is destroyed after this body, so the reports and key files can still be read here. The
// segments come after the kills, because one with a process attached is passed over.
// ZL_ROLES_TEST_SERVICE is set by a fixture and cleared here, so that it does not reach the next
// test.
RoleFolders::~RoleFolders() {
	ZlTest::writeTextFile(reports() + "/release", "");
	killReported();
	removeAbandonedSegments();
	for (const char* name : {"ZL_STATE_DIR", "ZL_RUNTIME_DIR", "ZL_CLIENT_DIR", "ZL_SYSTEMS_FILE", "ZL_ROLES_TEST_REPORT",
							 "ZL_ROLES_TEST_SERVICE"})
		::unsetenv(name);
}

bool RoleFolders::writeSystems(const std::vector<std::pair<std::string, int>>& systems) const {
	Json list = Json::array();
	for (const auto& system : systems)
		list.push_back({{"id", system.first}, {"name", system.first}, {"address", "127.0.0.1"}, {"port", system.second}});
	return ZlTest::writeTextFile(systemsFile(), list.dump());
}

std::vector<Json> RoleFolders::displayReports() const {
	std::vector<Json> result;
	DIR* folder = ::opendir(reports().c_str());
	if (folder == nullptr) return result;
	while (dirent* entry = ::readdir(folder)) {
		std::string name = entry->d_name;
		// The length is tested before the suffix, for "ui-1" has four characters and size() - 5
		// would wrap around and make compare throw.
		if (name.compare(0, 3, "ui-") != 0 || name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
		// Parsing without exceptions turns a half-written file into a discarded value; it is left
		// out now and found by a later poll.
		Json parsed = Json::parse(ZlTest::readTextFile(reports() + "/" + name), nullptr, false);
		if (!parsed.is_discarded()) result.push_back(parsed);
	}
	::closedir(folder);
	return result;
}

// A timeout leaves found as it began, a null value, so callers have to test for that before they
// read keys.
Json RoleFolders::waitForDisplay(const std::function<bool(const Json&)>& match, int timeoutMs) const {
	Json found;
	ZlTest::waitUntil(
		[&]() {
			for (const Json& entry : displayReports()) {
				if (match(entry)) {
					found = entry;
					return true;
				}
			}
			return false;
		},
		timeoutMs, 10);
	return found;
}

std::vector<int> RoleFolders::reportedPids(const std::string& kind) const {
	std::vector<int> pids;
	DIR* folder = ::opendir(reports().c_str());
	if (folder == nullptr) return pids;
	std::string prefix = kind + "-";
	while (dirent* entry = ::readdir(folder)) {
		std::string name = entry->d_name;
		if (name.compare(0, prefix.size(), prefix) != 0) continue;
		// atoi stops at the first character that is no digit, so ui-812.json gives 812. A name
		// without a number gives 0 and is left out.
		int pid = std::atoi(name.c_str() + prefix.size());
		if (pid > 0) pids.push_back(pid);
	}
	::closedir(folder);
	return pids;
}

void RoleFolders::killReported() const {
	for (const char* kind : {"service", "host", "ui", "jobowner", "holding", "instance", "tray"}) {
		for (int pid : reportedPids(kind)) ::kill(pid, SIGKILL);
	}
	// Also the programs that report nothing (Muralon itself): they carry this test's folder.
	std::string marker = "ZL_ROLES_TEST_REPORT=" + reports();
	for (int pid : Public::Plinth::Process::getProcessIdsByName(std::string())) {
		// The test process must not kill itself, whatever its own environment holds.
		if (pid != ::getpid() && environmentHolds(pid, marker)) ::kill(pid, SIGKILL);
	}
}

std::vector<int> RoleFolders::processesWithArguments(const std::string& programName,
													 const std::vector<std::string>& arguments) const {
	std::vector<int> found;
	std::string marker = "ZL_ROLES_TEST_REPORT=" + reports();
	for (int pid : Public::Plinth::Process::getProcessIdsByName(programName)) {
		std::vector<std::string> line = commandLineOf(pid);
		// Entry 0 is the program, so {"/ui", "screen-1"} matches only a line of three entries. The
		// sizes are compared first, which keeps std::equal inside the line and drops a process
		// that has gone, whose line is empty. The marker leaves out processes of other tests.
		if (line.size() == arguments.size() + 1 && std::equal(arguments.begin(), arguments.end(), line.begin() + 1) &&
			environmentHolds(pid, marker))
			found.push_back(pid);
	}
	return found;
}

// The kernel shows the environment as it was when the program started, with a zero byte after each
// entry. Children therefore match by what they inherited, while a later setenv need not show. A
// process that is gone or may not be read gives false.
bool environmentHolds(int pid, const std::string& wanted) {
	std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
	std::string entry;
	while (std::getline(file, entry, '\0')) {
		if (entry == wanted) return true;
	}
	return false;
}

void RoleFolders::removeAbandonedSegments() const {
	// Children killed outright leave their segments behind. Once the key files are gone
	// with the folder, a later key file on a reused inode would meet them, so they go now.
	DIR* folder = ::opendir(run().c_str());
	if (folder == nullptr) return;
	while (dirent* entry = ::readdir(folder)) {
		std::string name = entry->d_name;
		if (name.compare(0, 4, "shm-") != 0) continue;
		// QSharedMemory derives its System V key from the key file with this same letter; another
		// one would lead to a different segment.
		key_t key = ::ftok((run() + "/" + name).c_str(), 'Q');
		// Size 0 without IPC_CREAT only looks up an existing segment and creates none.
		int id = key == -1 ? -1 : ::shmget(key, 0, 0);
		struct shmid_ds state;
		// A segment with a process attached is still in use and stays.
		if (id != -1 && ::shmctl(id, IPC_STAT, &state) == 0 && state.shm_nattch == 0) ::shmctl(id, IPC_RMID, nullptr);
	}
	::closedir(folder);
}

bool processAlive(int pid) { return Public::Plinth::Process::existByPid(pid); }

// Each argument ends in a zero byte, so an empty argument keeps its place as an empty entry. Entry
// 0 is the program.
std::vector<std::string> commandLineOf(int pid) {
	std::vector<std::string> arguments;
	std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
	std::string argument;
	while (std::getline(file, argument, '\0')) arguments.push_back(argument);
	return arguments;
}

}  // namespace RolesTest
