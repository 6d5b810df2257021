// The display process end to end: nats-server on the login port, the central-server
// simulator in its wall mode (server side of the SDK, screen segments, display
// processes started as the host starts them) and the two-monitor X display.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <QSharedMemory>

#include "E2ESupport.h"
#include "Muralon/ClientMappings.h"
#include "Base/SqlDB.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/SQLite.h"
#include "Protocol/CommandStructures.h"
#include "Protocol/Protocol.h"
#include "Protocol/ZLPacket.h"
#include "ZLMQ/Subject.h"
#include "ZlTestSupport/NatsServer.h"
#include "ZlTestSupport/RawNatsClient.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

using E2E::Json;

namespace {

// These ids name the screens in the scenario and in the requests, and file names are built from
// them too: the left display logs to screen-left.log and saves its windows in mu_screen-left.db.
const char left[] = "screen-left";
const char right[] = "screen-right";

// Body for playing live cameras, one source per id in the given order. The tests count on that
// order: live({3, 4, 5}) has to come back from camerasOf() as 3, 4, 5.
Json live(std::vector<int> cameras) {
	Json sources = Json::array();
	for (int camera : cameras) sources.push_back({{"type_", 1}, {"camera", {{"cameraId", {{"id", camera}}}}}});
	return {{"type", "ZLProtoMuralonLivePlayInfos"}, {"sources", sources}};
}

// A client view that holds a tour over cameras 5 and 6 in place of a fixed layout. scenario()
// copies its source list from here, so tour-1 and this view run over the same cameras.
Json tourView() {
	Json sources = Json::array({{{"type_", 1}, {"camera", {{"cameraId", {{"id", 5}}}}}},
								{{"type_", 1}, {"camera", {{"cameraId", {{"id", 6}}}}}}});
	return {{"type", "ZLProtoMuralonWindowInfos"},
			{"viewInfo", {{"tour", {{"plan", {{"state", 1}, {"value1", 60000}, {"sources", sources}}}}}}}};
}

Json scenario() {
	// The two areas lie side by side. The right one spans 3200 - 1920 = 1280 by 1024 pixels, the
	// size that the window test and the capture test expect.
	Json screens = Json::array(
		{{{"config", {{"id", left}, {"name", "Left screen"}, {"monitors", {{{"area", {{"left", 0}, {"top", 0}, {"right", 1920}, {"bottom", 1080}}}}}}}}},
		 {{"config",
		   {{"id", right}, {"name", "Right screen"}, {"monitors", {{{"area", {{"left", 1920}, {"top", 0}, {"right", 3200}, {"bottom", 1024}}}}}}}}}});
	// The same cell stands twice in a layout that names the right screen only. That gives two
	// panes on the right and none on the left, which the first test checks.
	Json cell = {{"source", {{"type_", 1}, {"camera", {{"cameraId", {{"id", 21}}}}}}}};
	Json matrix = {{"id", "matrix-1"}, {"inUse", true}, {"layouts", {{{"screenId", right}, {"nodes", {cell, cell}}}}}};
	return {{"users", {{{"name", "operator"}, {"password", "test-only"}}}},
			{"walls",
			 {{{"id", "wall-1"},
			   {"info", {{"wallId", "wall-1"}}},
			   {"detail", {{"info", {{"screens", {{"screens", screens}}}, {"matrices", {{"items", {matrix}}}}}}}}}}},
			{"tourPlans", {{"tour-1", {{"state", 1}, {"value1", 60000}, {"sources", tourView()["viewInfo"]["tour"]["plan"]["sources"]}}}}}};
}

class DisplayE2ETest : public ::testing::Test {
protected:
	// Both variables have to be set before the simulator starts, since a child process gets its
	// environment at its start.
	void SetUp() override {
		client = folder.file("client");
		runtime = folder.file("run");
		logs = folder.file("logs");
		std::filesystem::create_directories(client);
		std::filesystem::create_directories(logs);
		// mkdir fails on an existing directory, so 0 also shows that the runtime directory is new.
		ASSERT_EQ(::mkdir(runtime.c_str(), 01777), 0);
		::setenv("ZL_CLIENT_DIR", client.c_str(), 1);
		::setenv("ZL_RUNTIME_DIR", runtime.c_str(), 1);
		// The temporary stream is closed at the end of this statement, so the whole scenario is on
		// disk before the simulator is told to read it.
		std::ofstream(folder.file("scenario.json")) << scenario().dump(1);
		// A failure here skips the test body, but TearDown still runs.
		ASSERT_TRUE(broker.startOnPort(E2E::loginPort)) << "port 8092 taken or nats-server missing: " << broker.error();
	}
	// Stops the simulator while the broker is still up. It also has to cope with a simulator that
	// never started or that the test stopped itself: stop() then sees no pid and returns at once.
	void TearDown() override {
		simulator.stop();
		broker.stop();
		::unsetenv("ZL_CLIENT_DIR");
		::unsetenv("ZL_RUNTIME_DIR");
	}

	// Starts the simulator on the fixture's scenario and appends extra to the arguments; most
	// tests use it to limit the wall to one screen.
	void startSimulator(const std::vector<std::string>& extra = {}) {
		std::vector<std::string> arguments = {"wall", "--address", "127.0.0.1", "--port", std::to_string(E2E::loginPort),
											  "--scenario", folder.file("scenario.json"), "--muralon", ZL_MURALON,
											  "--log-dir", logs};
		arguments.insert(arguments.end(), extra.begin(), extra.end());
		ASSERT_TRUE(simulator.start(ZL_CENTRALSIM, arguments));
		// waitEvent() also returns null once the simulator's output ends, so one that exits early
		// fails here without using up the deadline.
		ASSERT_FALSE(simulator.waitEvent("ready").is_null());
	}

	// Polls with a harmless command until the display answers it.
	bool serving(const std::string& screen, int timeoutMs = 30000) {
		return ZlTest::waitUntil(
			[&] {
				Json request = E2E::wallCommand(screen, 201);
				// This timeout travels inside the request to the simulator. The wait in
				// Simulator::request() is a separate one and keeps its default of 15 seconds.
				request["timeoutMs"] = 1000;
				Json reply = simulator.request(request);
				// No reply gives null, and value() throws on anything but an object, so the type
				// is checked first.
				return reply.is_object() && reply.value("code", -1) == 0;
			},
			timeoutMs, 100);
	}

	// Returns the whole reply line, with the result in code and the answer in body. Callers read
	// code with the default -99, which no test expects, so a reply without a code cannot pass for
	// a real -1 or -301.
	Json command(const std::string& screen, int number, const Json& body = nullptr, const std::string& pane = "") {
		return simulator.request(E2E::wallCommand(screen, number, body, pane));
	}

	std::vector<std::string> paneIds(const std::string& screen) {
		std::vector<std::string> ids;
		Json reply = command(screen, 201);
		// On a non-const Json, operator[] adds missing keys as null, and a loop over null runs
		// zero times. A reply without nodes therefore gives an empty list, which lets callers poll
		// until the layout is there.
		for (const Json& node : reply["body"]["viewInfo"]["detail"]["nodes"]) ids.push_back(node.value("paneId", std::string()));
		return ids;
	}

	// The pane ids of the screen's row in its window database file, as the display saved them.
	std::vector<std::string> savedPaneIds(const std::string& screen) {
		std::vector<std::string> ids;
		Public::Plinth::SQLiteConnection database(client + "/db/mu_" + screen + ".db", true);
		// A database that does not open, a missing row and a value that does not parse all give an
		// empty list. The restart test compares with three ids, so it simply polls again in these
		// cases.
		if (!database.connect()) return ids;
		Public::Plinth::SqlDB_Sql select("SELECT Value FROM WindowInfos WHERE Id=?;");
		select << Public::Plinth::Value(screen);
		std::shared_ptr<Public::Plinth::SqlDB_Recordset> rows = database.query(select, true);
		std::shared_ptr<Public::Plinth::SqlDB_Row> row = rows ? rows->nextRow(50, 0) : nullptr;
		Zelmora::Protocol::ZLProtoMuralonWindowInfos stored;
		if (!row || !Zelmora::Protocol::ZLPacket::parseFromBytes(row->nextFiled().toBuffer(std::string()), &stored, true))
			return ids;
		for (const Zelmora::Protocol::ZLProtoClientViewNode& node : stored.viewInfo.detail.nodes) ids.push_back(node.paneId);
		return ids;
	}

	int displayPid(const std::string& screen) {
		// Received lines are kept, and the first match wins. After a kill and a new start this
		// would still give the pid of the first process, so it suits only tests that start a
		// screen once.
		Json started = simulator.waitEvent("started", screen);
		return started.is_null() ? -1 : started.value("pid", -1);
	}

	std::string logOf(const std::string& screen) { return logs + "/" + screen + ".log"; }

	// Declared first and so destroyed last: the directory outlives the broker and the simulator,
	// whose displays write their logs and databases into it.
	ZlTest::TempDir folder{"muralon-e2e"};
	std::string client;
	std::string runtime;
	std::string logs;
	ZlTest::NatsServer broker;
	E2E::Simulator simulator;
};

// Asks the X server anew on each call. Position and size must match to the pixel, so a window that
// is off by one or still being resized does not count.
bool windowAt(int pid, int x, int y, int width, int height) {
	for (const E2E::XWindow& window : E2E::viewableWindows()) {
		if (window.pid == pid && window.x == x && window.y == y && window.width == width && window.height == height) return true;
	}
	return false;
}

int windowsOf(int pid) {
	int count = 0;
	for (const E2E::XWindow& window : E2E::viewableWindows()) count += window.pid == pid ? 1 : 0;
	return count;
}

TEST_F(DisplayE2ETest, EachWindowCoversExactlyItsAreasAndTheMatrixLayoutIsShown) {
	startSimulator();
	int leftPid = displayPid(left);
	int rightPid = displayPid(right);
	EXPECT_TRUE(ZlTest::waitUntil([&] { return windowAt(leftPid, 0, 0, 1920, 1080); }, 30000, 50));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return windowAt(rightPid, 1920, 0, 1280, 1024); }, 30000, 50));
	ASSERT_TRUE(serving(right));
	// The layout can come after the display's first answer, so the pane count is polled and not
	// read once.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return paneIds(right).size() == 2; }, 10000, 100)) << "the matrix layout";
	EXPECT_TRUE(paneIds(left).empty()) << "no layout for the left screen";
}

// One row of the command table. With pane set the command goes to the first pane shown, otherwise
// to an id that does not exist; name only labels a failure.
struct E2ECommand {
	std::string name;
	int number;
	Json body;
	bool pane;
	int expectedCode;
};

// Runs the commands one after another on a single display, so a row works on the state that the
// rows before it left behind.
TEST_F(DisplayE2ETest, EveryCommandOfTheTableIsAnswered) {
	startSimulator({"--screens", left});
	ASSERT_TRUE(serving(left));
	Json shown = command(left, 200, live({1, 2, 3, 4}));
	ASSERT_EQ(shown.value("code", -99), 0);
	std::vector<std::string> ids = paneIds(left);
	// Fatal, because the table below calls ids.front(), which needs at least one pane.
	ASSERT_EQ(ids.size(), 4u) << "201 holds the panes just shown";

	Json zoom = {{"type", "ZLProtoPlayerDigitalZoom"}, {"zoom", 0.5}, {"x", -1.0}, {"y", 0.5}};
	Json origin = {{"type", "ZLProtoPlayerDigitalOrigin"}, {"x", 0.1}, {"y", 0.1}};
	Json control = {{"type", "ZLProtoFishEyeGeneralControl"}, {"control", 1}};
	Json mouse = {{"type", "ZLProtoFishEyeMouseControl"}, {"x", 10}, {"y", 20}};
	// The order matters. The pane ids were read once, so the rows that need a pane come before
	// 202, 3 and 1, which replace or close the layout. In the same way the fish-eye is created
	// before the rows that steer it and closed after them.
	std::vector<E2ECommand> table = {
		{"startDigitalZoom", 30, zoom, true, 0},
		{"setDigitalZoom", 31, zoom, true, 0},
		{"setDigitalOrigin", 32, origin, true, 0},
		{"stopDigitalZoom", 35, nullptr, true, 0},
		{"createFishEye", 100, {{"type", "ZLProtoFishEyeCreate"}, {"value1", 0.5}, {"value2", 0.5}, {"value3", 0.4}}, true, 0},
		{"generalControl1", 102, control, true, 0},
		{"generalControl2", 103, control, true, 0},
		{"generalControl3", 104, control, true, 0},
		{"generalControl4", 105, control, true, 0},
		{"ptzSpeed", 106, {{"type", "ZLProtoFishEyeSetPtzCmdSpeed"}, {"speed", 2.0}}, true, 0},
		{"ptzPreset", 107, {{"type", "ZLProtoFishEyeSetPtzPreset"}, {"value1", 10.0}, {"value2", 5.0}, {"value3", 2.0}}, true, 0},
		{"rAspect", 108, {{"type", "ZLProtoFishEyeSetRAspect"}, {"aspect", 1.0}}, true, 0},
		{"mouse1", 109, mouse, true, 0},
		{"mouse2", 110, mouse, true, 0},
		{"mouse3", 111, mouse, true, 0},
		{"wheel", 112, {{"type", "ZLProtoFishEyeMouseWheel"}, {"delta", 120}, {"x", 10}, {"y", 20}}, true, 0},
		{"closeFishEye", 101, nullptr, true, 0},
		{"zoomOnUnknownPane", 30, zoom, false, -1},
		{"identify", 204, nullptr, false, 0},
		{"screenControl", 205, {{"type", "ZLProtoScreenControl"}, {"key", "console"}, {"hold", false}}, false, 0},
		{"setTopMost", 206, nullptr, false, 0},
		{"clearTopMost", 207, nullptr, false, 0},
		{"restoreClientView", 202, tourView(), false, 0},
		{"closeWindows", 3, {{"type", "ZLProtoMuralonWindowInfos"}}, false, 0},
		{"closeAllAndPlayLive", 1, live({7, 8}), false, 0},
		{"playTourPlan", 200, {{"type", "ZLProtoMuralonLivePlayInfos"}, {"sources", {{{"type_", 4}, {"stringId", {{"id", "tour-1"}}}}}}}, false, 0},
		{"project", 203, {{"type", "ZLProtoPlayerProjection"}, {"text1", "a"}, {"text2", "b"}, {"text3", "c"}}, false, 0},
		{"unknown2", 2, nullptr, false, -1},
		{"unknown208", 208, nullptr, false, -1},
	};
	for (const E2ECommand& c : table) {
		Json reply = command(left, c.number, c.body, c.pane ? ids.front() : "no-such-pane");
		// EXPECT and not ASSERT, so one wrong code does not hide the results of the later rows.
		EXPECT_EQ(reply.value("code", -99), c.expectedCode) << c.name << ": " << reply.dump();
	}
}

TEST_F(DisplayE2ETest, ACaptureDecodesAsAnImageOfTheContainersSize) {
	startSimulator({"--screens", right});
	ASSERT_TRUE(serving(right));
	// A capture needs panes: those of the matrix layout.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return paneIds(right).size() == 2; }, 10000, 100));
	Json reply = command(right, 11, {{"type", "ZLProtoPlayerPlayCaptureMemoryRequest"}, {"format", 1}});
	ASSERT_EQ(reply.value("code", -99), 0) << reply.dump().substr(0, 300);
	const Json& data = reply["body"]["data"];
	// The image may arrive as an object with a base64 member or as a plain string; both end up as
	// the raw bytes.
	std::string bytes = data.is_object() ? QByteArray::fromBase64(QByteArray::fromStdString(data.value("base64", ""))).toStdString()
										 : data.get<std::string>();
	// Bytes that do not decode give a null image of width 0 and height 0, so the size checks catch
	// that case as well.
	QImage image = QImage::fromData(QByteArray::fromStdString(bytes), "PNG");
	EXPECT_EQ(image.width(), 1280);
	EXPECT_EQ(image.height(), 1024);
}

TEST_F(DisplayE2ETest, ABodyThatDoesNotParseGetsMinus301) {
	startSimulator({"--screens", left});
	ASSERT_TRUE(serving(left));
	// Sent as raw text, since the point is a malformed body: the type name is a known one, but
	// command holds the string x where a number belongs.
	Json reply = simulator.request({{"do", "raw"}, {"screen", left}, {"text", "{\"type\":\"ZLProtoVideoCommand\",\"command\":\"x\"}"}});
	EXPECT_EQ(reply.value("code", -99), -301);
	EXPECT_TRUE(reply["body"].is_null());
}

// With --serve no there is no login at first, so this test follows the display through its log and
// its windows instead of through serving().
TEST_F(DisplayE2ETest, AnOfflineServerShowsTheDialogUntilALoginSucceeds) {
	startSimulator({"--screens", left, "--serve", "no"});
	int pid = displayPid(left);
	ASSERT_TRUE(E2E::waitForText(logOf(left), "offline dialog shown", 30000)) << E2E::readFile(logOf(left));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return windowsOf(pid) == 1; }, 10000, 50)) << "the dialog, and no wall yet";
	EXPECT_FALSE(windowAt(pid, 0, 0, 1920, 1080));
	// From here on logins can succeed. The display is not restarted: the same pid has to swap its
	// dialog for the wall window.
	Json served = simulator.request({{"do", "serve"}, {"on", true}});
	ASSERT_EQ(served.value("serving", false), true);
	EXPECT_TRUE(E2E::waitForText(logOf(left), "offline dialog closed", 30000));
	// Both conditions are needed: the first shows the wall in its place, the second that no dialog
	// is left beside it.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return windowAt(pid, 0, 0, 1920, 1080) && windowsOf(pid) == 1; }, 10000, 50))
		<< "the wall replaced the dialog";
}

TEST_F(DisplayE2ETest, ADisplayKilledAndRestartedWithRecoverShowsItsLayout) {
	startSimulator({"--screens", left});
	ASSERT_TRUE(serving(left));
	ASSERT_EQ(command(left, 200, live({11, 12, 13})).value("code", -99), 0);
	// The ids are compared from here on, not just their number. The restarted display must bring
	// back the same three panes in the same order.
	std::vector<std::string> before = paneIds(left);
	ASSERT_EQ(before.size(), 3u);
	// The first autosave follows the change within a tick; the kill waits for its row.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return savedPaneIds(left) == before; }, 10000, 100));
	ASSERT_FALSE(simulator.request({{"do", "kill"}, {"screen", left}}).contains("error"));
	// No play command follows this start, so the panes found below can only come from what the
	// display had saved.
	Json restarted = simulator.request({{"do", "start"}, {"screen", left}, {"recover", true}});
	ASSERT_FALSE(restarted.contains("error")) << restarted.dump();
	ASSERT_TRUE(serving(left));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return paneIds(left) == before; }, 10000, 100));
}

TEST_F(DisplayE2ETest, TheLanguageWrittenIntoTheHostMappingSwitchesTheDisplay) {
	// The host's mapping exists before the display starts: the wall window attaches once.
	QSharedMemory host;
	std::string service = Public::Plinth::OEMInfo::getOemInfo().productName + " Muralon";
	// A false result counts as success here. The service name is the product name followed by the
	// word Muralon.
	ASSERT_FALSE(Zelmora::Muralon::createHostMapping(host, service, 0, static_cast<uint32_t>(::getpid())));
	startSimulator({"--screens", left});
	ASSERT_TRUE(serving(left));
	Zelmora::Muralon::writeWord(host.data(), Zelmora::Muralon::hostLanguageIndexOffset, 2);
	ASSERT_TRUE(E2E::waitForText(logOf(left), "language 2 from the host mapping", 5000));
	// The label needs both steps: a view with a tour to pause, then screen control with hold set,
	// which pauses it.
	ASSERT_EQ(command(left, 202, tourView()).value("code", -99), 0);
	ASSERT_EQ(command(left, 205, {{"type", "ZLProtoScreenControl"}, {"key", "console"}, {"hold", true}}).value("code", -99), 0);
	// The bytes C3 A4 are the UTF-8 form of a umlaut. The h behind them is not a hex digit, so the
	// escape ends where it should.
	EXPECT_TRUE(E2E::waitForText(logOf(left),
								 "tour-pause label shown: Die Tour ist w\xC3\xA4hrend der Bildschirmsteuerung angehalten.", 5000))
		<< E2E::readFile(logOf(left));
	// The display lets go of the mapping first, so that our detach, the last, removes it.
	EXPECT_EQ(simulator.stop(), 0);
}

// The cameras of a client view's panes, in pane order.
std::vector<int> camerasOf(const Json& windowInfos) {
	// The view is const, so operator[] cannot add missing keys: viewInfo, detail and nodes must be
	// there. A camera without an id is listed as -1.
	std::vector<int> cameras;
	for (const Json& node : windowInfos["viewInfo"]["detail"]["nodes"])
		cameras.push_back(node["node"]["source"]["camera"]["cameraId"].value("id", -1));
	return cameras;
}

// A wall command as its request body: a ZLProtoVideoCommand around the body's bytes.
std::string commandBytes(int number, const Json& body) {
	Zelmora::Protocol::ZLProtoVideoCommand command;
	command.command = number;
	// The body is nested as its own JSON text inside the command. For a null body the field is
	// left untouched.
	if (!body.is_null()) command.body = Public::Plinth::SharedBuffer(body.dump());
	return Zelmora::Protocol::ZLPacket::serializeAsString(&command);
}

TEST_F(DisplayE2ETest, BurstsSentWithoutWaitingEndOnTheLastRestoredView) {
	startSimulator({"--screens", left});
	ASSERT_TRUE(serving(left));
	// Two whole client views as the display itself describes them.
	ASSERT_EQ(command(left, 200, live({1, 2})).value("code", -99), 0);
	// View A is read back before command 3 closes its windows, so that view B can be built from
	// cameras 3, 4 and 5 alone.
	Json viewA = command(left, 201)["body"];
	ASSERT_EQ(command(left, 3, {{"type", "ZLProtoMuralonWindowInfos"}}).value("code", -99), 0);
	ASSERT_EQ(command(left, 200, live({3, 4, 5})).value("code", -99), 0);
	Json viewB = command(left, 201)["body"];
	const std::vector<int> camerasA = camerasOf(viewA), camerasB = camerasOf(viewB);
	// The final check tells the views apart by their cameras alone, so the two lists must be right
	// and different before a burst is sent.
	ASSERT_EQ(camerasA, std::vector<int>({1, 2}));
	ASSERT_EQ(camerasB, std::vector<int>({3, 4, 5}));

	// An independent client straight to the display's subject, each burst sent without
	// waiting for the replies.
	ZlTest::RawNatsClient central;
	ASSERT_TRUE(central.connect(broker.url()));
	const std::string subject =
		Zelmora::MQ::Subject::make(Zelmora::MQ::Address(Zelmora::MQ::KvoProtoZLMQRoleType_Display, left), "topic_muralon_controlcmd");
	struct Burst {
		std::vector<std::string> commands;
		std::vector<int> endsOn;
	};
	const std::string restoreA = commandBytes(202, viewA), restoreB = commandBytes(202, viewB),
					  playNine = commandBytes(200, live({9}));
	// In the first burst a late playNine would leave camera 9 on the screen. In the second, two
	// restores of B queue up ahead of A, and neither may win over it.
	const std::vector<Burst> bursts = {{{restoreA, playNine, restoreB}, camerasB}, {{restoreB, restoreB, restoreA}, camerasA}};
	// Runs on through all rounds and bursts, so no reply can be taken for an older one: round 0
	// uses 0 to 2, round 1 uses 3 to 5, and the second burst begins at 150.
	int number = 0;
	for (const Burst& burst : bursts) {
		int wrong = 0;
		std::string firstWrong;
		for (int round = 0; round < 50; ++round) {
			int first = number;
			for (const std::string& bytes : burst.commands) ASSERT_TRUE(central.publishRequest(subject, bytes, number++));
			ASSERT_TRUE(central.waitReplies(first, static_cast<int>(burst.commands.size()), 15000)) << "round " << round;
			for (int n = first; n < number; ++n) {
				ZlTest::RawNatsClient::Reply reply;
				ASSERT_TRUE(central.reply(n, reply));
				EXPECT_EQ(reply.code, "0") << "round " << round;
			}
			// Asked once, without polling: when all replies of a burst are in, the last view must
			// already be showing.
			std::vector<int> shown = camerasOf(command(left, 201)["body"]);
			if (shown != burst.endsOn) {
				// Only the first wrong round is described; the others are just counted, which
				// keeps the failure message short.
				if (wrong++ == 0) firstWrong = "round " + std::to_string(round) + " shows " + Json(shown).dump();
			}
		}
		EXPECT_EQ(wrong, 0) << "of 50 bursts ending on " << Json(burst.endsOn).dump() << "; first: " << firstWrong;
	}
}

}  // namespace
