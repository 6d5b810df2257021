// A Debian 12 system with a real systemd (PID 1), dbus, logind and polkit, booted with
// systemd-nspawn on this machine for one test: a cached root (tests/systemd/make-root.sh),
// the programs installed from a build tree with `cmake --install` as a layer above it, and
// the test's own writable overlay layer on top, so state survives reboots of this container
// and the cache stays clean. The container has only a loopback network. Needs root.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ZlTest {

struct ContainerResult {
	// The command's exit status; -1 when it could not be run or timed out.
	int exitCode = -1;
	// stdout and stderr together.
	std::string output;
};

class SystemdContainer {
public:
	// Where `cmake --install` puts the programs inside the container.
	static const char* installPrefix();

	SystemdContainer();
	// Powers the container off (killing its runner when that fails) and removes everything
	// it made: overlay, cgroups, temporary folder.
	~SystemdContainer();
	SystemdContainer(const SystemdContainer&) = delete;
	SystemdContainer& operator=(const SystemdContainer&) = delete;

	// Empty when this machine can boot a container; otherwise why not (not root, no
	// systemd-nspawn, no overlay file system, ...).
	static std::string unavailableReason();

	// Builds the cached root when it is missing (unavailable() tells a root that cannot be
	// built here), installs the programs of buildDir when it is not empty, boots and waits
	// until systemd reports the system running. False with error().
	bool boot(const std::string& buildDir = std::string());
	// True after a failed boot() whose cause is this machine (the root cannot be built, e.g.
	// without the Debian archive), not the system under test; error() tells why.
	bool unavailable() const { return unavailable_; }

	// `systemctl reboot` inside, then waits until the new boot runs.
	bool reboot(int timeoutMs = 60000);
	// `systemctl poweroff` inside and waits for the container to end.
	bool poweroff(int timeoutMs = 30000);
	bool running();

	// Runs command inside (all of PID 1's namespaces, a clean environment with PATH and
	// LANG), as root, in the machine's cgroup: for systemctl, loginctl, pgrep and the like.
	ContainerResult exec(const std::vector<std::string>& command, int timeoutMs = 60000);
	// exec of `sh -c script`.
	ContainerResult shell(const std::string& script, int timeoutMs = 60000);
	// Runs command as a transient unit of the container's own systemd and waits for it
	// (`systemd-run --wait --pipe --quiet -p PROPERTY...`): what needs the container's own
	// cgroups, PAM or logind (e.g. -p PAMName=login -p User=tester for a session).
	ContainerResult run(const std::vector<std::string>& properties, const std::vector<std::string>& command,
						int timeoutMs = 60000);

	// An active X11 session of user on seat0, as a display manager makes one: a logind
	// session through PAM (XDG_SESSION_TYPE=x11, XDG_SEAT=seat0) whose processes are Xvfb
	// on :display with a cookie in the user's ~/.Xauthority, and a leader holding DISPLAY
	// and XAUTHORITY. Returns the session id once the display answers; empty on failure,
	// with error(). (SystemdSessions.cpp)
	std::string startX11Session(const std::string& user, int display, int timeoutMs = 15000) {
		return startSession(user, display, "x11", timeoutMs);
	}
	// The same session registered with another XDG_SESSION_TYPE (such as "wayland").
	std::string startSession(const std::string& user, int display, const std::string& type, int timeoutMs = 15000);
	// Ends the session as a log-out does (logind kills its processes) and waits until
	// logind has forgotten it.
	bool endSession(const std::string& sessionId, int timeoutMs = 15000);
	// The session that seat0 shows now; empty when none.
	std::string activeSession();

	// Copies a file of this machine into the container (parents made); mode as given.
	bool copyIn(const std::string& hostFile, const std::string& containerPath, unsigned mode = 0644);
	bool writeFile(const std::string& containerPath, const std::string& content, unsigned mode = 0644);
	// Empty when it cannot be read.
	std::string readFile(const std::string& containerPath) const;
	bool fileExists(const std::string& containerPath) const;

	// Process ids, as seen inside, of the processes whose name (comm) is name.
	std::vector<int> pidOf(const std::string& name);
	// `systemctl is-active unit` inside ("active", "inactive", "failed", ...).
	std::string unitState(const std::string& unit);
	// The container's PID 1 as this machine sees it; 0 when it does not run.
	int leaderPid() const;

	const std::string& error() const { return error_; }
	// The last part of the container's console output, for failure messages.
	std::string consoleTail(size_t bytes = 4000) const;

private:
	bool startRunner();
	bool waitBooted(int timeoutMs);
	bool waitRunnerExit(int timeoutMs, int& exitCode);
	void teardown();
	std::string containerFile(const std::string& containerPath) const;

	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
	std::string error_;
	bool unavailable_ = false;
};

}  // namespace ZlTest

// In a test: boots container from buildDir, skipping with the reason when this machine
// cannot, failing with the console's tail when the boot itself fails.
#define ZL_BOOT_CONTAINER_OR_SKIP(container, buildDir)                                                  \
	do {                                                                                               \
		std::string zlWhyNot = ::ZlTest::SystemdContainer::unavailableReason();                        \
		if (!zlWhyNot.empty()) GTEST_SKIP() << "no systemd container here: " << zlWhyNot;             \
		if (!(container).boot(buildDir)) {                                                             \
			if ((container).unavailable()) GTEST_SKIP() << "no systemd container here: " << (container).error(); \
			FAIL() << "container boot failed: " << (container).error() << "\n" << (container).consoleTail(); \
		}                                                                                              \
	} while (0)
