// The Muralon executable in its roles, end to end: the service with its watchdog and
// host, the host against a broker and the central-server simulator (notices, display
// processes created and destroyed), role words, and the elevated relaunch.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/Elevation.h"

#include <gtest/gtest.h>

#include <QSharedMemory>

#include "Muralon/ClientMappings.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/SystemTray.h"
#include "Plinth/Host.h"
#include "RolesTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/NatsServer.h"
#include "ZlTestSupport/Wait.h"
#include "os/ServiceManager.h"

using namespace Zelmora::Muralon;
using RolesTest::Json;
using RolesTest::processAlive;

namespace {

// The path must be spelled as the service starts it, because a test compares it with the host's
// command line.
const std::string muralon = ZL_MURALON;
const std::string centralsim = ZL_CENTRALSIM;

// Reads the host's process id from the shared memory the host publishes. The result is 0 while
// there is no mapping to attach to, so callers poll for a value above 0. It says nothing about
// whether that process still lives.
int64_t hostPidFromMapping() {
	QSharedMemory mapping;
	setMappingKey(mapping, hostMappingName(clientServiceName()));
	if (!mapping.attach(QSharedMemory::ReadOnly)) return 0;
	int64_t pid = readWord(mapping.constData(), hostProcessIdOffset);
	mapping.detach();
	return pid;
}

// The name the host signs its notices with, and the address sendToHost uses to reach it.
std::string hostIdentity() { return Public::Plinth::Host::getMachineID() + "_muralon"; }

class MuralonE2ETest : public ::testing::Test {
protected:
	// A failed assertion here skips the test body, but TearDown still runs.
	void SetUp() override { ASSERT_TRUE(nats.start()) << nats.error(); }

	void TearDown() override {
		std::shared_ptr<Zelmora::Os::ServiceManager> manager;
		std::shared_ptr<Zelmora::Os::Service> service;
		// Both calls return an error value, so "!" means success. Only a service that a test left
		// installed gets past this condition.
		if (!Zelmora::Os::ServiceManager::open(Zelmora::Os::ServiceAccess::All, manager) &&
			!manager->openService(clientServiceName(), Zelmora::Os::ServiceAccess::All, service)) {
			Zelmora::Os::ServiceStatus status;
			// The service goes before the leftover processes, because its watchdog would replace a
			// host that was killed first.
			service->control(Zelmora::Os::ServiceControl_Stop, status);
			service->deleteService();
		}
		folders.killReported();
	}

	// The simulator serving the server topics with these replies; false when it is not ready.
	bool serve(const Json& replies) {
		// The simulator gets this file's path on its command line, so the scenario has to be
		// written before it starts.
		if (!ZlTest::writeTextFile(folders.root() + "/scenario.json", Json{{"replies", replies}}.dump())) return false;
		if (!simulator.start(centralsim,
							 {"serve", "--address", "127.0.0.1", "--port", std::to_string(nats.port()), "--scenario",
							  folders.root() + "/scenario.json", "--record", record()},
							 folders.root() + "/simulator.log"))
			return false;
		// A started process is not yet serving; a host started before the "ready" line could ask
		// and get no answer.
		return ZlTest::waitUntil(
			[&]() { return ZlTest::readTextFile(folders.root() + "/simulator.log").find("ready") != std::string::npos; },
			15000);
	}

	// Points back to the test's own broker. Both host tests serve this same record, so only the
	// reply to topic_kvo_version_compatible decides whether the server counts as compatible.
	Json serverRecord() const {
		return {{"type", "ZLServerInfo"},
				{"node",
				 {{"detail", {{"version", "1.5.0.0"}, {"addresses", {"127.0.0.1"}}, {"port", nats.port()}}},
				  {"selection", {{"selected", true}}}}},
				{"addresses", {"127.0.0.1"}}};
	}

	std::string record() const { return folders.root() + "/record.jsonl"; }

	// Recognises a display by its command line, so each screen id used in a test must be distinct
	// or an older display could be counted.
	std::vector<int> displaysOf(const std::string& screenId) const {
		return folders.processesWithArguments("Muralon", {"/ui", screenId});
	}

	// Reads the whole record anew on each call, which lets callers poll it while the simulator is
	// still writing.
	std::vector<Json> recorded(const std::string& topic) const {
		std::vector<Json> lines;
		std::istringstream text(ZlTest::readTextFile(record()));
		std::string line;
		while (std::getline(text, line)) {
			// Parsing without exceptions skips a line that is only half written; a later poll
			// reads it whole. An object without a topic yields null here and does not match.
			Json parsed = Json::parse(line, nullptr, false);
			if (!parsed.is_discarded() && parsed["topic"] == topic) lines.push_back(parsed);
		}
		return lines;
	}

	// A request from the simulator to this machine's host; the reply's code, or a
	// library failure code when none came.
	int sendToHost(const std::string& topic, const Json& body) {
		std::string output;
		int exit = ZlTest::runProgram(centralsim,
									  {"send", "--address", "127.0.0.1", "--port", std::to_string(nats.port()), "--to",
									   "host:" + hostIdentity(), "--topic", topic, "--body", body.dump()},
									  20000, &output);
		// The reply is the one JSON line among the log lines.
		std::istringstream lines(output);
		std::string line;
		while (std::getline(lines, line)) {
			Json reply = Json::parse(line, nullptr, false);
			if (!reply.is_discarded() && reply.is_object() && reply.contains("code")) return reply["code"];
		}
		// Keeps a missing reply apart from codes such as -203: exit code 1 gives -1001.
		return -1000 - exit;
	}

	// The innermost braces make a list holding one screen object. Create and destroy requests
	// share this body; the topic alone tells them apart.
	static Json screens(const std::string& id) {
		// Nothing listens at this address: the display keeps trying to log in.
		return {{"type", "ZLProtoMuralonCreateVirtualScreen"},
				{"systemInfo", {{"address", "127.0.0.3"}}},
				{"screens", {{"screens", {{{"config", {{"id", id}, {"name", "E2E " + id}}}}}}}}};
	}

	// Members are destroyed in reverse order: the simulator first, then the broker, and last the
	// folders that hold their files. A host started in a test body is gone before that, even
	// before TearDown.
	RolesTest::RoleFolders folders;
	ZlTest::NatsServer nats;
	ZlTest::ChildProcess simulator;
};

TEST_F(MuralonE2ETest, TheHostReportsItselfAndRunsTheDisplaysTheServerAsksFor) {
	ASSERT_TRUE(serve({{"topic_muralon_notifyhost", {{"code", -203}}},
					   {"topic_kvo_server_info", {{"code", 0}, {"body", serverRecord()}}},
					   {"topic_kvo_version_compatible", {{"code", 0}}}}));
	// The host learns the broker's port from here, so this must come before it starts.
	ASSERT_TRUE(folders.writeSystems({{"sys-e2e", nats.port()}}));
	ZlTest::ChildProcess host;
	ASSERT_TRUE(host.start(muralon, {"/host"}, folders.root() + "/host.log"));

	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !recorded("topic_muralon_notifyhost").empty(); }, 30000))
		<< ZlTest::readTextFile(folders.root() + "/host.log");
	Json notice = recorded("topic_muralon_notifyhost").front();
	EXPECT_EQ(notice["from"]["role"], 2);
	EXPECT_EQ(notice["from"]["name"], hostIdentity());
	EXPECT_EQ(notice["body"]["basic"]["name"], hostIdentity());
	EXPECT_EQ(notice["body"]["basic"]["machine"]["version"], "1.5.0.0");
	ASSERT_FALSE(notice["body"]["monitors"].empty());
	EXPECT_EQ(notice["body"]["monitors"][0]["rect"]["right"], 1920);
	// The started process itself is the host, not a parent of it.
	EXPECT_EQ(hostPidFromMapping(), host.pid());

	// A second host of the same session gives way at once.
	EXPECT_EQ(ZlTest::runProgram(muralon, {"/host"}, 10000), 0);
	EXPECT_TRUE(host.running());

	ASSERT_EQ(sendToHost("topic_muralonhost_createvirtualscreen", screens("e2e-screen")), 0)
		<< ZlTest::readTextFile(folders.root() + "/host.log");
	std::vector<int> displays;
	// The lambda keeps its last listing in displays, and the assertion guarantees one entry before
	// displays[0] is used below.
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return (displays = displaysOf("e2e-screen")).size() == 1; }, 10000));
	ASSERT_EQ(sendToHost("topic_muralonhost_destroyvirtualscreen", screens("e2e-screen")), 0);
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(displays[0]); }, 10000));

	ASSERT_EQ(sendToHost("topic_muralonhost_createvirtualscreen", screens("e2e-second")), 0)
		<< ZlTest::readTextFile(folders.root() + "/host.log");
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return (displays = displaysOf("e2e-second")).size() == 1; }, 10000));
	// The displays go with their host, even when it is killed outright.
	host.stop(SIGKILL);
	// SIGKILL cannot be caught, so the host had no chance to end its display itself.
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(displays[0]); }, 10000));

	// Answered -203, the notice counted as delivered: it was not sent again tick after tick.
	EXPECT_EQ(recorded("topic_muralon_notifyhost").size(), 1u);
}

TEST_F(MuralonE2ETest, AnIncompatibleServerGetsTheVersionNotice) {
	// Only the -426 reply differs from a compatible server; the record served is the same.
	ASSERT_TRUE(serve({{"topic_muralon_notifyversion", {{"code", 0}}},
					   {"topic_kvo_server_info", {{"code", 0}, {"body", serverRecord()}}},
					   {"topic_kvo_version_compatible", {{"code", -426}}}}));
	ASSERT_TRUE(folders.writeSystems({{"sys-e2e", nats.port()}}));
	ZlTest::ChildProcess host;
	ASSERT_TRUE(host.start(muralon, {"/host"}, folders.root() + "/host.log"));

	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !recorded("topic_muralon_notifyversion").empty(); }, 30000))
		<< ZlTest::readTextFile(folders.root() + "/host.log");
	Json notice = recorded("topic_muralon_notifyversion").front()["body"];
	EXPECT_EQ(notice["hostName"], hostIdentity());
	EXPECT_EQ(notice["compatible"], false);
	EXPECT_EQ(notice["version"], "1.5.0.0");
	// The version notice takes the place of the host notice, not a place beside it.
	EXPECT_TRUE(recorded("topic_muralon_notifyhost").empty());
}

TEST_F(MuralonE2ETest, TheInstalledServiceKeepsAHostAliveUntilItIsUninstalled) {
	ASSERT_EQ(ZlTest::runProgram(muralon, {"/install"}, 30000), 0);
	int firstHost = 0;
	// The install command can return before the service has brought up its host, hence the wait.
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return (firstHost = static_cast<int>(hostPidFromMapping())) > 0; }, 15000));
	EXPECT_EQ(RolesTest::commandLineOf(firstHost), (std::vector<std::string>{muralon, "/host"}));

	// Stands in for a crash: the host cannot clean up, and only the watchdog can bring up another.
	ASSERT_EQ(::kill(firstHost, SIGKILL), 0);
	int secondHost = 0;
	EXPECT_TRUE(ZlTest::waitUntil(
		[&]() {
			secondHost = static_cast<int>(hostPidFromMapping());
			// The mapping can still show the killed host's id, so a new host needs a different id
			// and a living process.
			return secondHost > 0 && secondHost != firstHost && processAlive(secondHost);
		},
		15000));

	// Installing again replaces the service; its new watchdog finds a new host running.
	ASSERT_EQ(ZlTest::runProgram(muralon, {"/install"}, 30000), 0);
	// The old host must end with the replaced service; otherwise the new one would give way to it.
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(secondHost); }, 10000));
	int thirdHost = 0;
	EXPECT_TRUE(ZlTest::waitUntil(
		[&]() {
			thirdHost = static_cast<int>(hostPidFromMapping());
			return thirdHost > 0 && thirdHost != secondHost && processAlive(thirdHost);
		},
		15000));

	ASSERT_EQ(ZlTest::runProgram(muralon, {"/uninstall"}, 30000), 0);
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(thirdHost); }, 10000));
	std::shared_ptr<Zelmora::Os::ServiceManager> manager;
	std::shared_ptr<Zelmora::Os::Service> service;
	ASSERT_FALSE(Zelmora::Os::ServiceManager::open(Zelmora::Os::ServiceAccess::Read, manager).error());
	// Removal may finish after the uninstall command returns. Any result other than DoesNotExist,
	// success included, keeps the wait going.
	EXPECT_TRUE(ZlTest::waitUntil(
		[&]() {
			return Zelmora::Os::serviceFault(manager->openService(clientServiceName(), Zelmora::Os::ServiceAccess::Read,
																   service)) == Zelmora::Os::ServiceFault::DoesNotExist;
		},
		10000));
}

// Role words are matched exactly: "/HOST" in capitals and "/host " with a trailing space both lead
// to the tray.
TEST_F(MuralonE2ETest, AnUnknownRoleWordStartsTheTrayThatUninstallEnds) {
	ZlTest::ChildProcess tray;
	ASSERT_TRUE(tray.start(muralon, {"/HOST"}, folders.root() + "/tray.log"));
	std::string trayMapping = trayMappingName(clientServiceName());
	ASSERT_TRUE(ZlTest::waitUntil(
		[&]() {
			// A fresh object for each poll, because its destructor detaches; attaching again on an
			// attached one would fail.
			QSharedMemory mapping;
			setMappingKey(mapping, trayMapping);
			return mapping.attach(QSharedMemory::ReadOnly) &&
				   readWord(mapping.constData(), trayProcessIdOffset) == static_cast<uint32_t>(tray.pid());
		},
		30000))
		<< ZlTest::readTextFile(folders.root() + "/tray.log");
	// Proves that "/HOST" did not start a host as well.
	EXPECT_EQ(hostPidFromMapping(), 0);
	// A second tray gives way; "/uninstall" asks the running one to exit, which it does.
	EXPECT_EQ(ZlTest::runProgram(muralon, {"/host "}, 15000), 0);
	EXPECT_EQ(ZlTest::runProgram(muralon, {"/uninstall"}, 15000), 0);
	// Starts at -1 so that the 0 expected below can only come from waitExit.
	int exitCode = -1;
	ASSERT_TRUE(tray.waitExit(5000, exitCode));
	EXPECT_EQ(exitCode, 0);
}

// The run through the real pkexec and polkit is the container's elevation scenario.
TEST_F(MuralonE2ETest, WithoutRightsAndWithoutPkexecItSaysSoAndExitsMinusOne) {
	if (!Zelmora::Os::pkexecPath().empty()) GTEST_SKIP() << "pkexec is installed here: the relaunch would ask polkit";
	// Another user needs read and search rights on the folders to reach anything in them.
	ASSERT_EQ(::chmod(folders.root().c_str(), 0755), 0);
	// The registry belongs to root; the program runs as nobody.
	ASSERT_EQ(::chmod(folders.state().c_str(), 0755), 0);
	std::string output;
	int exitCode = ZlTest::runProgram(
		"setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", muralon, "/ui", "screen 1", "recover"}, 15000,
		&output);
	// An exit status keeps only the low 8 bits, so -1 arrives as 255.
	EXPECT_EQ(exitCode, 255) << output;
	// Compares only the start of the output: the appname line has to come before the message about
	// pkexec.
	EXPECT_EQ(output.compare(0, std::string("appname:" + muralon).size(), "appname:" + muralon), 0) << output;
	EXPECT_NE(output.find("pkexec is not installed"), std::string::npos) << output;
}

}  // namespace
