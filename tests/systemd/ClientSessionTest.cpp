// The client service and logind: the host starts in the active X11 session of seat0 with
// that session's display and cookie, comes back after kill -9, ends with its session, and
// a new session gets a new host; with no session no host runs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ContainerProcesses.h"
#include "ZlSystemd/SystemdContainer.h"
#include "ZlTestSupport/Wait.h"

namespace {

using namespace ZlTest;

const std::string muralon = std::string(SystemdContainer::installPrefix()) + "/bin/Muralon";
const std::string hostCommand = muralon + " /host";

// Gives 0 for no host and also for two or more, so a moment in which an old and a new host overlap
// does not count as success.
int soleHost(SystemdContainer& container) {
	std::vector<int> hosts = pidsWithCommand(container, hostCommand);
	return hosts.size() == 1 ? hosts[0] : 0;
}

// Polls for a host other than previous; its pid, 0 when none came within timeoutMs.
int waitForHost(SystemdContainer& container, int previous, int timeoutMs) {
	int host = 0;
	waitUntil(
		[&]() {
			host = soleHost(container);
			return host != 0 && host != previous;
		},
		timeoutMs, 20);
	// After a timeout, host may still hold the previous pid from the last poll; that counts as
	// none.
	return host != previous ? host : 0;
}

// No host for the whole span (more than one watchdog probe).
bool noHostFor(SystemdContainer& container, int spanMs) {
	// The wait ends as soon as a host shows up, so a failure is quick while a success takes the
	// whole span.
	return !waitUntil([&]() { return !pidsWithCommand(container, hostCommand).empty(); }, spanMs, 100);
}

// Checks the variables the process really has, read from its /proc entry; display 5 must appear as
// ":5". A missing variable reads as an empty string here and fails the comparison.
void expectHostInSession(SystemdContainer& container, int host, const std::string& session, int display) {
	std::map<std::string, std::string> environment = environmentOf(container, host);
	EXPECT_EQ(environment["DISPLAY"], ":" + std::to_string(display));
	EXPECT_EQ(environment["XDG_SESSION_ID"], session);
	EXPECT_EQ(environment["XAUTHORITY"], "/home/tester/.Xauthority");
	EXPECT_EQ(environment["XDG_RUNTIME_DIR"], "/run/user/1000");
	// As root, the service's own account.
	EXPECT_EQ(statusField(container, host, "Uid"), 0);
}

long long msSince(std::chrono::steady_clock::time_point start) {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// One scenario in a fixed order: no session, a session, a killed host, a logout, a new session.
// Each step starts from the state the one before it left, so the steps cannot be reordered.
TEST(ClientServiceSessions, TheHostFollowsTheActiveX11SessionOfSeat0) {
	SystemdContainer container;
	ZL_BOOT_CONTAINER_OR_SKIP(container, ZL_BUILD_DIR);

	ContainerResult installed = container.exec({muralon, "/install"});
	ASSERT_EQ(installed.exitCode, 0) << installed.output;
	// The match is on the whole command line, so this finds the service alone; the host's line
	// ends in " /host".
	ASSERT_TRUE(waitUntil([&]() { return !pidsWithCommand(container, muralon).empty(); }, 10000, 20))
		<< "the client service does not run";
	// The service is known to run by now, so the absence of a host is its decision and not a late
	// start.
	EXPECT_TRUE(noHostFor(container, 4000)) << "a host started without a graphical session";

	std::string first = container.startX11Session("tester", 5);
	ASSERT_FALSE(first.empty()) << container.error();
	int host = waitForHost(container, 0, 10000);
	ASSERT_NE(host, 0) << "no host in session " << first;
	expectHostInSession(container, host, first, 5);

	// Taken before the kill, so the recorded time includes running the kill command in the
	// container.
	auto killed = std::chrono::steady_clock::now();
	ASSERT_EQ(container.exec({"kill", "-9", std::to_string(host)}).exitCode, 0);
	// Passing the killed pid keeps a process that is still listed from being taken for its
	// replacement.
	int again = waitForHost(container, host, 5000);
	long long restartMs = msSince(killed);
	RecordProperty("host_restart_ms", static_cast<int>(restartMs));
	ASSERT_NE(again, 0) << "no host within 5 s of kill -9";
	expectHostInSession(container, again, first, 5);

	auto loggedOut = std::chrono::steady_clock::now();
	ASSERT_TRUE(container.endSession(first)) << container.error();
	EXPECT_TRUE(waitUntil([&]() { return pidsWithCommand(container, hostCommand).empty(); }, 5000, 20))
		<< "the host outlived its session";
	RecordProperty("host_end_after_logout_ms", static_cast<int>(msSince(loggedOut)));
	// A host that ended by logout must stay away, unlike one that was killed.
	EXPECT_TRUE(noHostFor(container, 4000)) << "a host started while no session is active";

	// Another display number than before, so a host started with the old session's environment
	// would fail the check below.
	std::string second = container.startX11Session("tester", 6);
	ASSERT_FALSE(second.empty()) << container.error();
	ASSERT_NE(second, first);
	int next = waitForHost(container, 0, 10000);
	ASSERT_NE(next, 0) << "no host in the new session " << second;
	expectHostInSession(container, next, second, 6);
}

// Here the session exists before the service is installed, so the service has to find one that is
// already active. Then the service is killed, and its host must live on but still end at logout.
TEST(ClientServiceSessions, AHostWhoseServiceDiedStillEndsWithItsSession) {
	SystemdContainer container;
	ZL_BOOT_CONTAINER_OR_SKIP(container, ZL_BUILD_DIR);
	std::string session = container.startX11Session("tester", 5);
	ASSERT_FALSE(session.empty()) << container.error();
	ContainerResult installed = container.exec({muralon, "/install"});
	ASSERT_EQ(installed.exitCode, 0) << installed.output;
	int host = waitForHost(container, 0, 10000);
	ASSERT_NE(host, 0);
	std::vector<int> services = pidsWithCommand(container, muralon);
	ASSERT_EQ(services.size(), 1u);
	ASSERT_EQ(container.exec({"kill", "-9", std::to_string(services[0])}).exitCode, 0);
	// The lists differ once the killed pid is gone, whether or not a new service has already
	// started.
	ASSERT_TRUE(waitUntil([&]() { return pidsWithCommand(container, muralon) != services; }, 5000, 20));
	// The same pid shows that the host survived. A second host beside it would make soleHost
	// return 0.
	EXPECT_EQ(soleHost(container), host);

	ASSERT_TRUE(container.endSession(session)) << container.error();
	EXPECT_TRUE(waitUntil([&]() { return pidsWithCommand(container, hostCommand).empty(); }, 5000, 20))
		<< "the host outlived its session";
}

TEST(ClientServiceSessions, AWaylandSessionGetsNoHostAndTheServiceSaysWhy) {
	SystemdContainer container;
	ZL_BOOT_CONTAINER_OR_SKIP(container, ZL_BUILD_DIR);
	std::string session = container.startSession("tester", 5, "wayland");
	ASSERT_FALSE(session.empty()) << container.error();
	ContainerResult installed = container.exec({muralon, "/install"});
	ASSERT_EQ(installed.exitCode, 0) << installed.output;
	// No host would also be seen if the service did not run at all; the journal line checked below
	// shows that it saw the session and declined it.
	EXPECT_TRUE(noHostFor(container, 4000)) << "a host started in a Wayland session";
	std::string said = "the active session " + session + " of seat0 is a Wayland session; only X11 sessions are served";
	EXPECT_TRUE(waitUntil([&]() { return container.exec({"journalctl", "--no-pager"}).output.find(said) != std::string::npos; },
						  5000, 100))
		<< container.exec({"journalctl", "--no-pager", "-n", "50"}).output;
}

namespace {

// The way is the argument of the launch tool and also names the output file and the test case; uid
// is the user the child must run as.
struct LaunchCase {
	const char* way;
	int uid;
	const char* home;  // HOME the child gets: the session user's, or none set for root
};

class SessionLaunchWayTest : public ::testing::TestWithParam<LaunchCase> {};

}  // namespace

// The two ways of the session launch, called as root (as the service calls them).
TEST_P(SessionLaunchWayTest, AChildRunsInTheActiveSessionAsTheWayAsks) {
	SystemdContainer container;
	ZL_BOOT_CONTAINER_OR_SKIP(container, ZL_BUILD_DIR);
	ASSERT_TRUE(container.copyIn(ZL_SESSION_LAUNCH_TOOL, "/usr/local/bin/zl-session-launch", 0755)) << container.error();
	// Mode 1777 lets any user create files here, which a child running as uid 1000 needs in a
	// directory made by root.
	ASSERT_EQ(container.exec({"install", "-d", "-m", "1777", "/var/tmp/zl"}).exitCode, 0);
	std::string out = std::string("/var/tmp/zl/") + GetParam().way;

	// No graphical session: neither way starts anything.
	EXPECT_EQ(container.exec({"zl-session-launch", GetParam().way, out}).exitCode, 1);
	// This also shows that the file read later comes from the second launch.
	EXPECT_FALSE(container.fileExists(out));

	std::string session = container.startX11Session("tester", 7);
	ASSERT_FALSE(session.empty()) << container.error();
	ContainerResult launched = container.exec({"zl-session-launch", GetParam().way, out});
	ASSERT_EQ(launched.exitCode, 0) << launched.output;
	std::string written = container.readFile(out);
	// The first line of the output is the uid; the variables follow, one on each line.
	EXPECT_EQ(written.substr(0, written.find('\n')), std::to_string(GetParam().uid)) << written;
	std::vector<std::string> expected = {"DISPLAY=:7", "XAUTHORITY=/home/tester/.Xauthority", "XDG_SESSION_ID=" + session,
										 "XDG_SESSION_TYPE=x11", "XDG_SEAT=seat0"};
	// For the console way, HOME is left out of the comparison.
	if (*GetParam().home != '\0') expected.push_back(std::string("HOME=") + GetParam().home);
	// The line breaks on both sides force a match of the whole line: "DISPLAY=:7" does not match
	// "DISPLAY=:70". The uid line supplies the break before the first variable.
	for (const std::string& entry : expected)
		EXPECT_NE(written.find("\n" + entry + "\n"), std::string::npos) << entry << "\n" << written;
}

// The cases run as root for "console" and as tester for "user"; the last argument makes the way
// the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Ways, SessionLaunchWayTest,
						 ::testing::Values(LaunchCase{"console", 0, ""}, LaunchCase{"user", 1000, "/home/tester"}),
						 [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.way); });
