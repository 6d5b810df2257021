/*
 * Runs copies of the Nucleon program as child processes and judges them from outside: by exit
 * code, by flag files beside the program, by the saved log and by the record its fixture modules
 * append to. A test puts libraries into the installation's folder, starts the program, polls until
 * an expected log or record line appears, and then checks or signals it. Log and record are read
 * afresh at every call, so text kept in a local is a snapshot of that moment. Port and OEM record
 * are set up with the fixture, which lets a test occupy the server's port before the start.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/LoopbackPort.h"
#include "ZlTestSupport/Wait.h"

namespace {

using ServerTest::countOf;

// The parent sees just the low eight bits of an exit status, so a program that ends with -1 is
// reported as 255.
const int exitMinusOne = 255;

// A copy of Nucleon in a folder of its own with the modules a test puts beside it.
class NucleonTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_GT(port_, 0);
		ASSERT_TRUE(install_.install(ZL_NUCLEON, "Nucleon"));
	}

	bool start(ZlTest::ChildProcess& nucleon, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
		std::vector<std::pair<std::string, std::string>> environment = install_.environment();
		environment.insert(environment.end(), extra.begin(), extra.end());
		bool started = nucleon.start(install_.app() + "/Nucleon", {}, install_.app() + "/output.txt", environment);
		EXPECT_TRUE(started) << nucleon.error();
		return started;
	}

	// The code starts at -1, which no exit status can equal, so a time-out that leaves it
	// untouched also fails the caller's comparison.
	int exitOf(ZlTest::ChildProcess& nucleon) {
		int code = -1;
		EXPECT_TRUE(nucleon.waitExit(10000, code)) << output();
		return code;
	}

	// The saved log of the data folder.
	std::string logText() const {
		std::string text;
		// With an error code the iterator of a folder that does not exist yet is simply empty,
		// where the throwing form would end the test. That is what allows startedUp to poll before
		// the program has made its data folder.
		std::error_code error;
		for (const auto& entry : std::filesystem::directory_iterator(install_.serverData(), error))
			if (entry.path().filename().string().rfind("Nucleon", 0) == 0) text += ZlTest::readTextFile(entry.path().string());
		return text;
	}

	bool startedUp() {
		return ZlTest::waitUntil([&] { return logText().find("[Src\\main main:139] start server version 1.5.0.0") != std::string::npos; }, 10000);
	}

	bool recorded(const std::string& line) {
		return ZlTest::waitUntil([&] { return install_.recordText().find(line) != std::string::npos; }, 10000);
	}

	std::string flag(const std::string& name) const { return install_.app() + "/" + name; }
	bool exists(const std::string& path) const { return std::filesystem::exists(path); }
	std::string output() const { return ZlTest::readTextFile(install_.app() + "/output.txt"); }

	// Must stay declared before install_: members are initialised in order of declaration, and
	// install_ writes this port into oem.ini.
	int port_ = ZlTest::LoopbackPort::pickFree();
	ServerTest::Installation install_{port_};
};

TEST_F(NucleonTest, HostsTheModulesBesideItUntilTold) {
	ASSERT_TRUE(install_.install(ZL_FIXTURE_MODULE, "Module_Fixture.so"));
	ZlTest::writeTextFile(flag("portOccupied"), "");
	ZlTest::ChildProcess nucleon;
	ASSERT_TRUE(start(nucleon));
	ASSERT_TRUE(recorded("Module_Fixture.so start")) << install_.recordText() << output();
	EXPECT_FALSE(exists(flag("portOccupied"))) << "a free port removes an old flag";
	ASSERT_TRUE(startedUp()) << logText();

	std::string data = install_.serverData();
	std::string text = install_.recordText();
	EXPECT_NE(std::string::npos, text.find("Module_Fixture.so init first=" + data + " second=" + data + " log=")) << text;
	EXPECT_NE(std::string::npos, text.find(" version=1.5.0.0 revision= built=2022-01-19 22:14:47")) << text;
	// A blank directly after "log=" would mean an empty path, so finding that text is the failure.
	EXPECT_EQ(std::string::npos, text.find(" log= ")) << "the log path is handed on: " << text;

	ASSERT_TRUE(nucleon.signal(SIGTERM));
	EXPECT_EQ(0, exitOf(nucleon));
	text = install_.recordText();
	size_t stop = text.find("Module_Fixture.so stop");
	size_t uninit = text.find("Module_Fixture.so uninit");
	size_t destroyed = text.find("Module_Fixture.so destroyed");
	// Only the last step needs its own check for presence. A missing "stop" or "uninit" gives
	// npos, the largest size_t, and then the less-than comparisons below fail too.
	ASSERT_NE(std::string::npos, destroyed) << text;
	EXPECT_LT(stop, uninit);
	EXPECT_LT(uninit, destroyed);
	EXPECT_EQ(1u, countOf(text, "stop")) << text;
}

TEST_F(NucleonTest, LoadsOnlyModuleLibraries) {
	struct Library {
		std::string fileName;
		const char* source;
		bool loaded;
	};
	// The first two names differ only in case, so both are there only on a file system that tells
	// case apart; elsewhere install would overwrite one with the other.
	const std::vector<Library> libraries = {
		{"Module_Alarm.so", ZL_FIXTURE_MODULE, true},
		{"module_alarm.so", ZL_FIXTURE_MODULE, true},
		{"Module_Alarm_debug.so", ZL_FIXTURE_MODULE, false},
		{"Readme_Module_.so", ZL_FIXTURE_MODULE, false},
		{"Module_Alarm.so.bak", ZL_FIXTURE_MODULE, false},
		{"Module_NoExport.so", ZL_NOEXPORT_MODULE, false},
		{"Module_Text.so", ZL_NUCLEON_TEST_TEXT, false},
	};
	for (const Library& library : libraries) ASSERT_TRUE(install_.install(library.source, library.fileName));
	ZlTest::ChildProcess nucleon;
	ASSERT_TRUE(start(nucleon));
	// Both loadable modules and the start-up line are awaited before the snapshot, so that a
	// missing "created" means skipped and not merely late.
	ASSERT_TRUE(recorded("Module_Alarm.so start"));
	ASSERT_TRUE(recorded("module_alarm.so start"));
	ASSERT_TRUE(startedUp());
	std::string text = install_.recordText();
	for (const Library& library : libraries)
		EXPECT_EQ(library.loaded, text.find(library.fileName + " created") != std::string::npos) << library.fileName << "\n" << text;
	EXPECT_TRUE(nucleon.running()) << "libraries that cannot be modules are skipped";
}

TEST_F(NucleonTest, ModuleCreatorReturningNullIsSkipped) {
	ASSERT_TRUE(install_.install(ZL_FIXTURE_MODULE, "Module_Fixture.so"));
	ZlTest::ChildProcess nucleon;
	ASSERT_TRUE(start(nucleon, {{"ZL_MODULE_NULL", "1"}}));
	ASSERT_TRUE(startedUp());
	ASSERT_TRUE(recorded("Module_Fixture.so created null"));
	EXPECT_EQ(std::string::npos, install_.recordText().find("init")) << install_.recordText();
	EXPECT_TRUE(nucleon.running());
}

TEST_F(NucleonTest, SecondInstanceIsRefused) {
	ZlTest::ChildProcess first;
	ASSERT_TRUE(start(first));
	ASSERT_TRUE(startedUp()) << output();
	// Written after the first instance is up, because a start that finds the port free removes the
	// flag.
	ZlTest::writeTextFile(flag("portOccupied"), "");

	ZlTest::ChildProcess second;
	ASSERT_TRUE(start(second));
	EXPECT_EQ(exitMinusOne, exitOf(second));
	EXPECT_TRUE(exists(flag("portOccupied"))) << "the refused instance leaves the flag alone";
	EXPECT_TRUE(first.running());
}

// A socket listening on the server's port; -1 on failure.
int listenOn(int port) {
	// Close-on-exec keeps the started Nucleon from inheriting the listener; otherwise the child
	// itself would hold the port it is to find taken by another process.
	int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (listener < 0) return -1;
	int yes = 1;
	::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
	struct sockaddr_in address;
	std::memset(&address, 0, sizeof(address));
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<uint16_t>(port));
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// listen is tried only after bind succeeded. On success the descriptor passes to the caller,
	// who has to close it.
	if (::bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0) {
		::close(listener);
		return -1;
	}
	return listener;
}

TEST_F(NucleonTest, PortOwnedByAnotherProcessLeavesTheFlag) {
	int listener = listenOn(port_);
	ASSERT_GE(listener, 0);
	ASSERT_TRUE(install_.install(ZL_FIXTURE_MODULE, "Module_Fixture.so"));

	ZlTest::ChildProcess nucleon;
	ASSERT_TRUE(start(nucleon));
	// A taken port is an orderly end with 0, unlike the 255 of a refused second instance.
	EXPECT_EQ(0, exitOf(nucleon));
	::close(listener);
	EXPECT_TRUE(exists(flag("portOccupied")));
	EXPECT_EQ("", install_.recordText()) << "no module is loaded";
	EXPECT_FALSE(exists(install_.serverData())) << "it ends before logging starts";
}

// Root listens; Nucleon runs as the account nobody, which may not see who: the port
// is taken all the same.
TEST_F(NucleonTest, PortListenedOnByAnotherAccountLeavesTheFlag) {
	if (::geteuid() != 0) GTEST_SKIP() << "needs root to run Nucleon as another account";
	const char setpriv[] = "/usr/bin/setpriv";
	if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv to run Nucleon as another account";
	// The setpriv arguments below repeat this number as text; change them together.
	const uid_t nobody = 65534;
	std::filesystem::create_directories(install_.runtime());
	// Nucleon as nobody has to write its flag into the app folder and use the runtime folder. The
	// latter is made here beforehand, since that account could not create it in the root-owned
	// parent.
	for (const std::string& folder : {install_.app(), install_.runtime()}) ASSERT_EQ(0, ::chown(folder.c_str(), nobody, nobody));
	int listener = listenOn(port_);
	ASSERT_GE(listener, 0);
	ASSERT_TRUE(install_.install(ZL_FIXTURE_MODULE, "Module_Fixture.so"));

	ZlTest::ChildProcess nucleon;
	// setpriv replaces itself with the program it runs, so the process waited for, and its exit
	// code, are Nucleon's.
	ASSERT_TRUE(nucleon.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", install_.app() + "/Nucleon"},
							  install_.app() + "/output.txt", install_.environment()))
		<< nucleon.error();
	int code = -1;
	// The result is kept until the listener is closed: a failing ASSERT returns from the test and
	// would leave the descriptor open.
	bool ended = nucleon.waitExit(10000, code);
	::close(listener);
	ASSERT_TRUE(ended) << "Nucleon went on with the port taken: " << output() << install_.recordText();
	EXPECT_EQ(0, code) << output();
	EXPECT_TRUE(exists(flag("portOccupied")));
	EXPECT_EQ("", install_.recordText()) << "no module is loaded";
}

TEST_F(NucleonTest, CrashLeavesTheCrashFlagAndAReport) {
	ASSERT_TRUE(install_.install(ZL_FIXTURE_MODULE, "Module_Fixture.so"));
	ZlTest::ChildProcess nucleon;
	ASSERT_TRUE(start(nucleon, {{"ZL_MODULE_CRASH", "start"}}));
	// SIGSEGV is 11 on Linux, so the expected code is 139.
	EXPECT_EQ(128 + SIGSEGV, exitOf(nucleon)) << output();
	EXPECT_TRUE(exists(flag("crush.flag")));
	bool report = false;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(install_.serverData() + "crash", error))
		if (entry.path().filename().string().rfind("Server_1.5.0.0_x86", 0) == 0) report = true;
	EXPECT_TRUE(report) << "a report named Server_1.5.0.0_x86... in " << install_.serverData() << "crash";
}

struct FailureCase {
	std::string name;
	std::string failingStep;
	// The steps expected in the record, in order; the comparison is exact, so an extra or repeated
	// step fails as well.
	std::vector<std::string> lines;
};

class NucleonFailureTest : public NucleonTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NucleonFailureTest, FailedModuleStepEndsWithMinusOne) {
	const FailureCase& c = GetParam();
	ASSERT_TRUE(install_.install(ZL_FIXTURE_MODULE, "Module_Fixture.so"));
	ZlTest::ChildProcess nucleon;
	ASSERT_TRUE(start(nucleon, {{"ZL_MODULE_FAIL", c.failingStep}}));
	EXPECT_EQ(exitMinusOne, exitOf(nucleon)) << output();
	std::string text = install_.recordText();
	std::string expected;
	for (const std::string& line : c.lines) expected += "Module_Fixture.so " + line + "\n";
	// The init line carries the parameters; compare up to its first blank.
	std::string shortened;
	for (size_t start = 0; start < text.size();) {
		size_t end = text.find('\n', start);
		std::string line = text.substr(start, end - start);
		// Finds the second blank: "Module_Fixture.so init first=/a second=/a" is cut to
		// "Module_Fixture.so init". A line without a second blank gives npos, and substr then
		// keeps it whole.
		size_t cut = line.find(' ', line.find(' ') + 1);
		shortened += line.substr(0, cut) + "\n";
		// A last line without a line break ends the loop here; end + 1 would wrap to 0 and start
		// over.
		start = end == std::string::npos ? text.size() : end + 1;
	}
	EXPECT_EQ(expected, shortened);
}

// A module whose init failed is destroyed without uninit. One whose start failed does get uninit,
// but no stop.
INSTANTIATE_TEST_SUITE_P(Steps, NucleonFailureTest,
						 ::testing::Values(FailureCase{"InitFails", "init", {"created", "init", "destroyed"}},
										   FailureCase{"StartFails", "start", {"created", "init", "start", "uninit", "destroyed"}}),
						 [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
