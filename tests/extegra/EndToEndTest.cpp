// The whole road: a real broker, the Extegra program with the fixture plug-in beside it,
// and the central-server simulator sending the server's requests.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "ExtegraTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/NatsServer.h"

namespace ExtegraTest {
namespace {

const char extegraProgram[] = EXTEGRA_PATH;
const char centralsim[] = CENTRALSIM_PATH;
// Extegra is started under this name and the simulator addresses it as thirdparty: plus the same
// text, so both must use this constant.
const char systemName[] = "e2e doors";

struct SimReply {
	// The defaults stand for a run that gave no reply: neither -1 nor 1 is taken for success when
	// no JSON line is found.
	int exitCode = -1;
	int code = 1;
	nlohmann::json body;
	std::string output;
};

class ExtegraEndToEndTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_TRUE(broker.start()) << broker.error();
		// The broker has to run first, since its port goes into this file. This file and the sites
		// file must be in place before Extegra is started with their paths.
		ASSERT_TRUE(ZlTest::writeTextFile(dir.file("oem.ini"), "serverPort = " + std::to_string(broker.port()) + "\n"));
		SiteSpec site{"192.0.2.1", 4100, "operator", "door-pass", 0, {}};
		// Neither door supports a timed open, which leaves the closing to Extegra. The gate
		// carries the failure code -31, which the test expects back from its open command.
		site.doors = {{"front", "Front door", false, 0, 0}, {"gate", "Yard gate", false, -31, 0}};
		ASSERT_TRUE(writeSitesFile(dir.file("sites.json"), {site}));
		std::vector<std::pair<std::string, std::string>> env = {{"ZL_OEM_FILE", dir.file("oem.ini")},
																 {"ZL_RUNTIME_DIR", dir.file("run")},
																 {"PROGRAMDATA", dir.file("programdata")},
																 {"ZL_TARN_SITES_FILE", dir.file("sites.json")}};
		ASSERT_TRUE(extegra.start(extegraProgram, {"Extegra_Tarn", systemName}, dir.file("extegra.out"), env)) << extegra.error();
		// Served once a query is answered.
		ASSERT_TRUE(ZlTest::waitUntil([&] { return send("topic_thirdparty_queryservices", "", 500).code == 0; }, 15000, 50))
			<< ZlTest::readTextFile(dir.file("extegra.out"));
	}

	SimReply send(const std::string& topic, const std::string& body, int timeoutMs = 5000) {
		std::vector<std::string> args = {"send",  "--address", broker.address(), "--port",       std::to_string(broker.port()),
										 "--to",  std::string("thirdparty:") + systemName,  "--topic", topic,
										 "--timeout-ms", std::to_string(timeoutMs)};
		if (!body.empty()) {
			args.push_back("--body");
			args.push_back(body);
		}
		SimReply reply;
		// The process may run 15 seconds longer than the reply time-out, 20000 ms for the default
		// 5000, so the simulator can report a time-out itself before this call gives up on it.
		reply.exitCode = ZlTest::runProgram(centralsim, args, timeoutMs + 15000, &reply.output);
		// Log lines share the output; the reply is the line that is a JSON object.
		size_t start = 0;
		while (start < reply.output.size()) {
			size_t end = reply.output.find('\n', start);
			std::string line = reply.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
			if (!line.empty() && line[0] == '{') {
				// With exceptions off, a line that starts with a brace but is not JSON gives a
				// discarded value, which is not an object and is skipped. If several lines
				// qualify, the last one wins.
				nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
				if (json.is_object()) {
					reply.code = json.value("code", 1);
					reply.body = json.contains("body") ? json["body"] : nlohmann::json();
				}
			}
			if (end == std::string::npos) break;
			start = end + 1;
		}
		return reply;
	}
	nlohmann::json doors(const std::string& serviceId) {
		nlohmann::json body = send("topic_thirdparty_door_querydoorbyservice", textBody(serviceId)).body;
		return body.is_object() && body.contains("infos") ? body["infos"] : nlohmann::json::array();
	}
	nlohmann::json door(const std::string& serviceId, const std::string& doorId) {
		for (const nlohmann::json& entry : doors(serviceId))
			if (entry.value("doorId", "") == doorId) return entry;
		// An empty object stands for no such door, so value() on the result gives the caller's
		// default and does not throw.
		return nlohmann::json::object();
	}
	nlohmann::json service(const std::string& id) {
		nlohmann::json body = send("topic_thirdparty_queryservices", "").body;
		if (!body.is_object() || !body.contains("infos")) return nlohmann::json::object();
		for (const nlohmann::json& entry : body["infos"])
			if (entry.value("id", "") == id) return entry;
		return nlohmann::json::object();
	}
	static std::string textBody(const std::string& value) {
		return nlohmann::json{{"type", "ZLProtoString"}, {"value", value}}.dump();
	}
	static nlohmann::json serviceInfo(const std::string& id, const std::string& password) {
		// The record's own type goes under type_, because the plain type key names the structure
		// when the record is sent as a whole body.
		return {{"id", id},          {"name", "site " + id}, {"type_", 2},         {"address", "192.0.2.1"},
				{"port", 4100},      {"user", "operator"},   {"password", password}};
	}
	static std::string control(const std::string& doorId, int type, int seconds = 0) {
		nlohmann::json command = {{"controlType", type}, {"keepOpenSeconds", seconds}, {"serviceId", "svc-1"}, {"doorId", doorId}};
		return nlohmann::json{{"type", "ZLProtoThirdDoorControlInfos"}, {"infos", {command}}}.dump();
	}

	ZlTest::NatsServer broker;
	ZlTest::TempDir dir{"extegra-e2e"};
	// Members are destroyed in reverse order, so this one goes before the directory with the
	// program's files and before the broker it talks to.
	ZlTest::ChildProcess extegra;
};

TEST_F(ExtegraEndToEndTest, PoolQueryAndControlDoorsThroughThePlugin) {
	nlohmann::json pool = {{"type", "ZLProtoThirdPartyServiceInfos"},
						   {"infos", {serviceInfo("svc-1", "door-pass"), serviceInfo("svc-2", "not-the-pass")}}};
	SimReply pooled = send("topic_thirdparty_poolservices", pool.dump(), 1000);
	EXPECT_EQ(pooled.exitCode, 1) << pooled.output;
	EXPECT_EQ(pooled.code, -1002) << pooled.output;

	ASSERT_TRUE(ZlTest::waitUntil([&] { return service("svc-1").value("online", false); }, 10000, 100));
	// The default is the opposite of the expected value, so a missing record fails the check
	// instead of passing as offline. The door checks below choose their defaults the same way.
	EXPECT_FALSE(service("svc-2").value("online", true));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return door("svc-1", "front").value("name", "") == "Front door"; }, 10000, 100));
	EXPECT_EQ(doors("svc-1").size(), 2u);
	EXPECT_FALSE(door("svc-1", "front").value("open", true));

	SimReply opened = send("topic_thirdparty_door_controldoor", control("front", 2));
	EXPECT_EQ(opened.code, 0) << opened.output;
	EXPECT_TRUE(door("svc-1", "front").value("open", false));
	EXPECT_EQ(send("topic_thirdparty_door_controldoor", control("gate", 2)).code, -31);

	// The fixture cannot keep a door open for a time, so Extegra closes it itself.
	EXPECT_EQ(send("topic_thirdparty_door_controldoor", control("front", 1, 1)).code, 0);
	EXPECT_TRUE(door("svc-1", "front").value("open", false));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return !door("svc-1", "front").value("open", true); }, 10000, 100));

	// The same id is tried first with a wrong password and then with the right one, so a failed
	// update must not stand in the way of a later one.
	nlohmann::json wrong = serviceInfo("svc-3", "not-the-pass");
	wrong["type"] = "ZLProtoThirdPartyServiceInfo";
	EXPECT_EQ(send("topic_thirdparty_updateservice", wrong.dump()).code, -21);
	nlohmann::json right = serviceInfo("svc-3", "door-pass");
	right["type"] = "ZLProtoThirdPartyServiceInfo";
	SimReply updated = send("topic_thirdparty_updateservice", right.dump());
	EXPECT_EQ(updated.code, 0) << updated.output;
	EXPECT_TRUE(updated.body.is_object() && updated.body.value("online", false)) << updated.output;
	EXPECT_EQ(send("topic_thirdparty_deleteservice", textBody("svc-3")).code, 0);
	EXPECT_TRUE(service("svc-3").empty());

	int exitCode = extegra.stop(SIGTERM, 10000);
	EXPECT_EQ(exitCode, 0);
	// Read only after the program has ended, so that its whole output is in the file. The
	// passwords were in the requests above and must not appear in it. The login failed line shows
	// that failed logins were logged, so the search is not made in an empty file.
	std::string output = ZlTest::readTextFile(dir.file("extegra.out"));
	EXPECT_EQ(output.find("door-pass"), std::string::npos);
	EXPECT_EQ(output.find("not-the-pass"), std::string::npos);
	EXPECT_NE(output.find("login failed"), std::string::npos) << output;
}

}  // namespace
}  // namespace ExtegraTest
