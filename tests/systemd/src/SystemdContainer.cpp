/*
 * Boots a disposable systemd machine for tests: systemd-nspawn runs on an overlay whose writable
 * layer lives in a folder under /tmp, so the shared root underneath keeps its contents. boot()
 * mounts the overlay, starts the runner and waits until systemd reports "running". The leader, the
 * host pid of the container's PID 1, ties the rest together: commands enter its namespaces, files
 * are reached through its root, and 0 means that no such process is known. teardown() ends the
 * runner first, because the mount and the cgroups cannot be cleared properly while processes still
 * use them.
 */
#include "ZlSystemd/SystemdContainer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

namespace ZlTest {

namespace {

// exec() clears the environment with env -i, so this entry is what lets bare names such as
// systemctl be found inside.
const char containerPath[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Building the root fetches about 150 packages.
const int rootBuildTimeoutMs = 600000;

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Looks in fixed folders, in this order, instead of the caller's PATH, and returns the first
// executable match or an empty string.
std::string findTool(const std::string& name) {
	for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
		std::string candidate = std::string(dir) + "/" + name;
		if (isExecutable(candidate)) return candidate;
	}
	return std::string();
}

// Reads to the end of the stream without asking for the size, since files under /proc report a
// size of 0. A file that cannot be opened gives an empty string, just as an empty file does.
std::string readSmallFile(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	std::ostringstream content;
	content << file.rdbuf();
	return content.str();
}

// The parent pid and the innermost pid (NSpid's last field) of a process; false when gone.
bool processIds(int pid, int& parent, int& innermost) {
	// A process that ended in the meantime gives empty text here, so both flags stay false and the
	// caller skips it.
	std::istringstream lines(readSmallFile("/proc/" + std::to_string(pid) + "/status"));
	std::string line;
	bool gotParent = false, gotInner = false;
	while (std::getline(lines, line)) {
		if (line.compare(0, 5, "PPid:") == 0) {
			parent = std::atoi(line.c_str() + 5);
			gotParent = true;
		} else if (line.compare(0, 6, "NSpid:") == 0) {
			// NSpid lists the pid in each nested namespace, outermost first: "NSpid: 4250 1" is
			// pid 4250 on the host and 1 in the container, so the last value read is kept.
			std::istringstream fields(line.substr(6));
			int value = 0;
			while (fields >> value) innermost = value;
			gotInner = true;
		}
	}
	return gotParent && gotInner;
}

// Pid 4242 with random bits 0xbeef and counter 0 gives "zl4242xbeef0". The pid is written before
// std::hex takes effect, so it stays decimal, which reapAbandoned() relies on when it reads the
// owner back from the name.
std::string uniqueName() {
	static std::atomic<unsigned> counter{0};
	std::random_device random;
	std::ostringstream name;
	name << "zl" << ::getpid() << "x" << std::hex << (random() & 0xffff) << counter++;
	return name.str();
}

// The cgroup folders to run the container in: its own under each hierarchy that
// systemd inside needs (the unified one alone on a pure cgroup v2 machine).
std::vector<std::string> cgroupFolders(const std::string& name) {
	std::vector<std::string> folders;
	struct stat info;
	// The root of a cgroup v2 mount has this file; under the mixed or v1 layout /sys/fs/cgroup is
	// only a folder of hierarchies, which the loop below tries one by one.
	if (::stat("/sys/fs/cgroup/cgroup.controllers", &info) == 0) {
		folders.push_back("/sys/fs/cgroup/" + name);
		return folders;
	}
	for (const char* hierarchy : {"systemd", "unified"}) {
		std::string root = std::string("/sys/fs/cgroup/") + hierarchy;
		if (::stat((root + "/cgroup.procs").c_str(), &info) == 0) folders.push_back(root + "/" + name);
	}
	return folders;
}

// Removes a cgroup folder and the ones nspawn made in it, deepest first.
bool removeCgroup(const std::string& folder) {
	// The files in a cgroup folder belong to the kernel and cannot be unlinked, so the folders go
	// by rmdir alone. A folder that is already absent counts as removed.
	std::error_code error;
	if (!std::filesystem::exists(folder, error)) return true;
	std::vector<std::string> folders;
	for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
		 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
		if (it->is_directory(error)) folders.push_back(it->path().string());
	}
	bool removed = true;
	// The iterator lists a parent before its children, so walking the list backwards removes the
	// children first; rmdir refuses a cgroup that still has child groups.
	for (auto it = folders.rbegin(); it != folders.rend(); ++it)
		if (::rmdir(it->c_str()) != 0 && errno != ENOENT) removed = false;
	if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) removed = false;
	return removed;
}

// Every process in a cgroup folder and those below it.
std::vector<int> cgroupProcesses(const std::string& folder) {
	// A missing folder gives an empty list, which lets a wait for "no processes left" end as well
	// when the cgroup itself has vanished.
	std::vector<int> pids;
	std::error_code error;
	// The recursive iterator does not yield its starting folder, so that one is put in by hand.
	std::vector<std::string> folders = {folder};
	for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
		 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
		if (it->is_directory(error)) folders.push_back(it->path().string());
	for (const std::string& each : folders) {
		std::istringstream lines(readSmallFile(each + "/cgroup.procs"));
		int pid = 0;
		while (lines >> pid) pids.push_back(pid);
	}
	return pids;
}

// A container of a test program that was killed before it could power it off: its
// cgroups, overlay and folder are named "zl<test pid>x...", and that pid is gone. Only
// ours, and only when its program no longer runs.
void reapAbandoned() {
	// The name "probe" is only a placeholder: cutting it off again leaves the hierarchy roots in
	// which container folders would lie.
	std::vector<std::string> roots;
	for (const std::string& folder : cgroupFolders("probe")) roots.push_back(std::filesystem::path(folder).parent_path().string());
	std::error_code error;
	for (const std::string& root : roots) {
		for (auto it = std::filesystem::directory_iterator(root, error); !error && it != std::filesystem::directory_iterator();
			 it.increment(error)) {
			std::string name = it->path().filename().string();
			if (name.size() < 4 || name.compare(0, 2, "zl") != 0) continue;
			size_t x = name.find('x');
			if (x == std::string::npos || x == 2) continue;
			// In "zl4242xbeef0" the x is at index 6, so the 4 characters from index 2 give owner
			// 4242.
			int owner = std::atoi(name.substr(2, x - 2).c_str());
			// Signal 0 only tests whether the pid exists. ESRCH alone proves it gone; EPERM would
			// mean a live process of somebody else. Values of 0 or less are dropped first because
			// kill() takes them as process groups.
			if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
			for (int pid : cgroupProcesses(it->path().string())) ::kill(pid, SIGKILL);
			// SIGKILL takes effect with a delay, and rmdir fails on a cgroup that still holds
			// processes, so give them up to 5 seconds to disappear.
			waitUntil([&] { return cgroupProcesses(it->path().string()).empty(); }, 5000, 10);
			removeCgroup(it->path().string());
			std::string folder = "/tmp/" + name;
			// EINVAL means nothing is mounted there and ENOENT that the folder is gone. After any
			// other error the overlay may still be mounted, and the delete is skipped so that it
			// does not run through it.
			if (::umount2((folder + "/root").c_str(), MNT_DETACH) == 0 || errno == EINVAL || errno == ENOENT) {
				std::error_code ignored;
				std::filesystem::remove_all(folder, ignored);
			}
		}
	}
}

}  // namespace

struct SystemdContainer::PrivateData {
	std::string name;
	std::string folder;  // temporary: stage, upper, work, merged, console.log
	// The overlay's mount point, which nspawn takes as the container's root directory.
	std::string merged;
	bool mounted = false;
	std::vector<std::string> cgroups;
	// Starts as a shell and becomes nspawn by exec, so its pid stays the same and is the parent of
	// the container's PID 1.
	ChildProcess runner;
	// Host pid of the container's PID 1, or 0 while none is known.
	int leader = 0;
};

// The path as seen inside the container. boot() installs below the stage folder with this prefix,
// so the files land in stage/opt/zelmora and show up here through the overlay.
const char* SystemdContainer::installPrefix() { return "/opt/zelmora"; }

SystemdContainer::SystemdContainer() : data_(new PrivateData()) {}

SystemdContainer::~SystemdContainer() { teardown(); }

// Returns the first obstacle found, or an empty string when a boot can be tried.
std::string SystemdContainer::unavailableReason() {
	if (::geteuid() != 0) return "booting a container needs root";
	for (const char* tool : {"systemd-nspawn", "nsenter", "mmdebstrap", "mount", "umount"})
		if (findTool(tool).empty())
			return std::string(tool) + " is not installed (scripts/setup-deps.sh installs it)";
	// Lines there look like "nodev", a tab and the name; the tab and the newline make the whole
	// name match, not a part of a longer one.
	if (readSmallFile("/proc/filesystems").find("\toverlay\n") == std::string::npos)
		return "the kernel has no overlay file system";
	if (cgroupFolders("probe").empty()) return "no writable cgroup hierarchy under /sys/fs/cgroup";
	if (::access("/sys/fs/cgroup", W_OK) != 0) return "/sys/fs/cgroup is not writable";
	return std::string();
}

// unavailable_ is set only when the root cannot be built, which tells a machine that cannot run
// the tests from a boot that failed. A failure after the folder is made leaves it in place for
// teardown(), and a second boot is refused until that has run.
bool SystemdContainer::boot(const std::string& buildDir) {
	error_.clear();
	unavailable_ = false;
	if (!data_->folder.empty()) {
		error_ = "booted already";
		return false;
	}
	reapAbandoned();
	std::string root;
	{
		std::string output;
		int code = runProgram(ZL_CONTAINER_ROOT_SCRIPT, {}, rootBuildTimeoutMs, &output);
		// The script's last line of output is the root's path: "building\n/x/root\n" is trimmed at
		// the end and cut after the remaining newline, giving "/x/root".
		std::string last = output;
		while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
		size_t newline = last.rfind('\n');
		root = newline == std::string::npos ? last : last.substr(newline + 1);
		if (code != 0 || root.empty() || !std::filesystem::exists(root + "/.complete")) {
			unavailable_ = true;
			error_ = "the container root cannot be built here (exit " + std::to_string(code) + "):\n" + output;
			return false;
		}
	}

	data_->name = uniqueName();
	data_->folder = "/tmp/" + data_->name;
	if (::mkdir(data_->folder.c_str(), 0700) != 0) {
		error_ = "cannot make " + data_->folder + ": " + std::strerror(errno);
		// mkdir also fails on a folder that exists already. Forgetting the name keeps teardown()
		// from deleting something this object did not make.
		data_->folder.clear();
		return false;
	}
	std::string stage = data_->folder + "/stage";
	data_->merged = data_->folder + "/root";
	// Overlayfs wants the upper and work folders on the same file system, which holds with both in
	// one parent.
	for (const char* sub : {"/stage", "/upper", "/work", "/root"}) ::mkdir((data_->folder + sub).c_str(), 0755);

	std::string lower = root;
	if (!buildDir.empty()) {
		std::string output;
		int code = runProgram(ZL_CMAKE_COMMAND, {"--install", buildDir, "--prefix", installPrefix()}, 120000, &output,
							  {{"DESTDIR", stage}});
		if (code != 0) {
			error_ = "cmake --install " + buildDir + " failed:\n" + output;
			return false;
		}
		// The leftmost lower layer is the topmost, so staged files cover those of the same path in
		// the root.
		lower = stage + ":" + root;
	}
	std::string options = "lowerdir=" + lower + ",upperdir=" + data_->folder + "/upper,workdir=" + data_->folder + "/work";
	if (::mount("overlay", data_->merged.c_str(), "overlay", 0, options.c_str()) != 0) {
		error_ = "cannot mount the overlay (" + options + "): " + std::strerror(errno);
		return false;
	}
	data_->mounted = true;
	data_->cgroups = cgroupFolders(data_->name);
	if (!startRunner()) return false;
	return waitBooted(60000);
}

bool SystemdContainer::startRunner() {
	// A reboot comes through here too, and the pid of the previous PID 1 must not be taken for the
	// new one.
	data_->leader = 0;
	std::string cgroupList;
	// Two folders become "/a:/b", which the script splits again by setting IFS to a colon.
	for (const std::string& folder : data_->cgroups) cgroupList += (cgroupList.empty() ? "" : ":") + folder;
	// The runner moves itself into the container's own cgroups, so that nspawn's payload
	// and supervisor do not land in the machine's root cgroup, then becomes nspawn.
	const char* script =
		"IFS=:; for d in $ZL_CGROUPS; do mkdir -p \"$d\" && echo $$ >\"$d/cgroup.procs\" || exit 120; done; "
		"unset IFS ZL_CGROUPS; exec \"$@\"";
	// The "sh" after the script fills $0, so "$@" starts at the nspawn path, and that is what exec
	// runs.
	std::vector<std::string> args = {"-c", script, "sh", findTool("systemd-nspawn"), "--quiet", "-D", data_->merged,
									 "-M", data_->name, "--boot", "--register=no", "--keep-unit", "--private-network",
									 "--console=read-only"};
	if (!data_->runner.start("/bin/sh", args, data_->folder + "/console.log", {{"ZL_CGROUPS", cgroupList}})) {
		error_ = "cannot start systemd-nspawn: " + data_->runner.error();
		return false;
	}
	return true;
}

bool SystemdContainer::waitBooted(int timeoutMs) {
	// One deadline covers all the phases below, so a slow first step leaves less time for the
	// next.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	auto left = [&deadline]() {
		return static_cast<int>(
			std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
	};
	int runnerPid = data_->runner.pid();
	bool found = waitUntil(
		[&]() {
			// Ends the wait early when nspawn has died, so a true result alone does not mean
			// success; the leader is checked afterwards.
			if (!data_->runner.running()) return true;
			DIR* proc = ::opendir("/proc");
			if (proc == nullptr) return false;
			while (struct dirent* entry = ::readdir(proc)) {
				int pid = std::atoi(entry->d_name);
				int parent = 0, inner = 0;
				// Being nspawn's direct child is not enough: the innermost pid must be 1 too,
				// which singles out the init of the new pid namespace.
				if (pid > 0 && processIds(pid, parent, inner) && parent == runnerPid && inner == 1) {
					data_->leader = pid;
					break;
				}
			}
			::closedir(proc);
			return data_->leader != 0;
		},
		std::max(left(), 0), 5);
	if (!found || data_->leader == 0) {
		error_ = data_->runner.running() ? "the container's PID 1 did not appear" : "systemd-nspawn ended during the boot";
		return false;
	}
	// systemctl run as root talks to the manager through this socket, so commands sent before it
	// exists would fail. The path through the leader's root shows the container's own /run.
	std::string privateSocket = "/proc/" + std::to_string(data_->leader) + "/root/run/systemd/private";
	if (!waitUntil([&]() { return std::filesystem::exists(privateSocket) || !data_->runner.running(); }, std::max(left(), 0),
				   5) ||
		!data_->runner.running()) {
		error_ = "systemd inside did not open its private socket";
		return false;
	}
	ContainerResult state = exec({"systemctl", "is-system-running", "--wait"}, std::max(left(), 1000));
	while (!state.output.empty() && state.output.back() == '\n') state.output.pop_back();
	// The text is compared, not the exit code, so that a state such as "degraded" can be named in
	// the error along with its failed units.
	if (state.output != "running") {
		ContainerResult failed = exec({"systemctl", "--failed", "--no-legend"}, 10000);
		error_ = "the system is " + state.output + ", not running; failed units:\n" + failed.output;
		return false;
	}
	return true;
}

bool SystemdContainer::waitRunnerExit(int timeoutMs, int& exitCode) { return data_->runner.waitExit(timeoutMs, exitCode); }

// The overlay stays mounted throughout, so files written to it outlast the reboot, while the
// runner and the leader are replaced by new processes.
bool SystemdContainer::reboot(int timeoutMs) {
	error_.clear();
	if (!running()) {
		error_ = "the container does not run";
		return false;
	}
	auto start = std::chrono::steady_clock::now();
	// The call's own connection goes down with the manager: its result says nothing.
	exec({"systemctl", "reboot"}, 10000);
	int code = -1;
	if (!waitRunnerExit(timeoutMs, code)) {
		error_ = "the container did not go down for the reboot";
		return false;
	}
	// nspawn does not restart the container itself when run like this: it exits with 133 to ask
	// its caller to do so. Another code means a plain shutdown or a failure.
	if (code != 133) {
		error_ = "systemd-nspawn ended with " + std::to_string(code) + " instead of the reboot's 133";
		return false;
	}
	if (!startRunner()) return false;
	int spent = static_cast<int>(
		std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
	// The boot gets what is left of the time but at least 5 seconds: with 60000 given and 12000
	// spent it has 48000, with 58000 spent it has 5000.
	return waitBooted(std::max(timeoutMs - spent, 5000));
}

// A runner that has ended already counts as success, so calling this again does no harm.
bool SystemdContainer::poweroff(int timeoutMs) {
	error_.clear();
	if (!data_->runner.running()) return true;
	exec({"systemctl", "poweroff"}, 10000);
	int code = -1;
	if (!waitRunnerExit(timeoutMs, code)) {
		error_ = "the container did not power off in time";
		return false;
	}
	data_->leader = 0;
	return true;
}

// Both parts are needed: the leader is still set after the container went down by itself, and the
// runner is alive before its PID 1 has been found.
bool SystemdContainer::running() { return data_->leader != 0 && data_->runner.running(); }

void SystemdContainer::teardown() {
	// The folder name doubles as the mark that there is something to clear; it is emptied at the
	// end, so the destructor does nothing after an explicit teardown.
	if (data_->folder.empty()) return;
	if (data_->runner.pid() > 0 && !poweroff(30000)) {
		// nspawn passes SIGTERM on as the container's orderly shutdown.
		data_->runner.stop(SIGTERM, 15000);
	}
	data_->leader = 0;
	bool unmounted = true;
	if (data_->mounted) {
		// A plain unmount fails while something still uses the tree; the lazy one then detaches it
		// from the path at once.
		if (::umount2(data_->merged.c_str(), 0) != 0 && ::umount2(data_->merged.c_str(), MNT_DETACH) != 0) unmounted = false;
		data_->mounted = !unmounted;
	}
	for (const std::string& folder : data_->cgroups) removeCgroup(folder);
	// Never remove through a mount that is still there.
	if (unmounted) {
		std::error_code error;
		std::filesystem::remove_all(data_->folder, error);
	}
	data_->folder.clear();
}

// nsenter joins all namespaces of the leader, and env -i drops the host's variables. The arguments
// are passed on one by one, with no shell to split or expand them. Without a leader the output
// holds a message and the exit code keeps its initial value.
ContainerResult SystemdContainer::exec(const std::vector<std::string>& command, int timeoutMs) {
	ContainerResult result;
	if (data_->leader == 0) {
		result.output = "the container does not run";
		return result;
	}
	std::vector<std::string> args = {"-t", std::to_string(data_->leader), "-a", "/usr/bin/env", "-i", containerPath,
									 "LANG=C.UTF-8"};
	args.insert(args.end(), command.begin(), command.end());
	result.exitCode = runProgram(findTool("nsenter"), args, timeoutMs, &result.output);
	return result;
}

// For scripts that need pipes, redirections or variables, which exec() does not interpret.
ContainerResult SystemdContainer::shell(const std::string& script, int timeoutMs) { return exec({"/bin/sh", "-c", script}, timeoutMs); }

// Runs the command as a transient unit under the container's systemd, so properties apply as in a
// unit file: "User=nobody" becomes "-p User=nobody" ahead of the command. Waiting and piping bring
// its exit code and output back through exec().
ContainerResult SystemdContainer::run(const std::vector<std::string>& properties, const std::vector<std::string>& command,
									  int timeoutMs) {
	std::vector<std::string> args = {"systemd-run", "--wait", "--pipe", "--quiet", "--collect"};
	for (const std::string& property : properties) {
		args.push_back("-p");
		args.push_back(property);
	}
	args.insert(args.end(), command.begin(), command.end());
	return exec(args, timeoutMs);
}

// The path must be absolute, as it is simply appended: with leader 4250, "/etc/hostname" becomes
// "/proc/4250/root/etc/hostname".
std::string SystemdContainer::containerFile(const std::string& containerPath) const {
	// Through PID 1's root while it runs (its /run and /tmp are its own), else the overlay.
	if (data_->leader != 0) return "/proc/" + std::to_string(data_->leader) + "/root" + containerPath;
	return data_->merged + containerPath;
}

bool SystemdContainer::copyIn(const std::string& hostFile, const std::string& containerPath, unsigned mode) {
	std::ifstream in(hostFile, std::ios::binary);
	if (!in) {
		error_ = "cannot read " + hostFile;
		return false;
	}
	std::ostringstream content;
	content << in.rdbuf();
	return writeFile(containerPath, content.str(), mode);
}

// Replaces an existing file and creates missing parent folders. An error in making those is not
// checked by itself, since opening the target then fails.
bool SystemdContainer::writeFile(const std::string& containerPath, const std::string& content, unsigned mode) {
	std::string target = containerFile(containerPath);
	std::error_code error;
	std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
	{
		std::ofstream out(target, std::ios::binary | std::ios::trunc);
		out << content;
		if (!out) {
			error_ = "cannot write " + containerPath;
			return false;
		}
	}
	// Set explicitly because the mode of a newly created file depends on the umask, and an
	// existing file keeps its old one.
	if (::chmod(target.c_str(), mode) != 0) {
		error_ = "cannot set the mode of " + containerPath;
		return false;
	}
	return true;
}

// A missing file reads as empty; fileExists() tells the two apart.
std::string SystemdContainer::readFile(const std::string& containerPath) const { return readSmallFile(containerFile(containerPath)); }

bool SystemdContainer::fileExists(const std::string& containerPath) const {
	struct stat info;
	// lstat looks at the entry itself, so a symbolic link counts as existing even if its target
	// does not.
	return ::lstat(containerFile(containerPath).c_str(), &info) == 0;
}

// The pids are those of the container's own namespace, unlike leaderPid(), which is a host pid. No
// match gives an empty list, and so does a container that is down, because its message does not
// parse as a number.
std::vector<int> SystemdContainer::pidOf(const std::string& name) {
	std::vector<int> pids;
	ContainerResult listed = exec({"pgrep", "-x", name}, 10000);
	std::istringstream lines(listed.output);
	int pid = 0;
	while (lines >> pid) pids.push_back(pid);
	return pids;
}

// is-active exits with an error for units that are not active, so the state is taken from the
// printed word and the exit code is ignored.
std::string SystemdContainer::unitState(const std::string& unit) {
	ContainerResult state = exec({"systemctl", "is-active", unit}, 10000);
	while (!state.output.empty() && state.output.back() == '\n') state.output.pop_back();
	return state.output;
}

int SystemdContainer::leaderPid() const { return data_->leader; }

std::string SystemdContainer::consoleTail(size_t bytes) const {
	if (data_->folder.empty()) return std::string();
	std::string log = readSmallFile(data_->folder + "/console.log");
	// For a log of 10000 bytes and a limit of 4000, the text from offset 6000 on is returned.
	return log.size() > bytes ? log.substr(log.size() - bytes) : log;
}

}  // namespace ZlTest
