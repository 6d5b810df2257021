// The central-server simulator end to end: serving a scenario and recording what it
// received, and sending one request to a client and printing its reply.
#include "BrokerTest.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ZlTest {
namespace {

using Public::Plinth::ErrorInfo;
using namespace Zelmora::MQ;

const char centralsim[] = CENTRALSIM_PATH;

// Log lines share the output; the reply is the line that is a JSON object.
nlohmann::json jsonLine(const std::string& output) {
	// For "log\n{}\n" the first newline is at 3, so the next line starts at 4 and is the one
	// parsed. Parsing is told not to throw: a broken line gives a discarded value.
	size_t start = 0;
	while (start < output.size()) {
		size_t end = output.find('\n', start);
		std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
		if (!line.empty() && line[0] == '{') return nlohmann::json::parse(line, nullptr, false);
		if (end == std::string::npos) break;
		start = end + 1;
	}
	// The same discarded value stands for "no such line", so callers need a single is_discarded()
	// check.
	return nlohmann::json(nlohmann::json::value_t::discarded);
}

// Shares the suite's broker, while each test gets a fresh temporary folder for its scenario,
// record and output.
class CentralsimTest : public BrokerTest {
protected:
	std::vector<std::string> brokerArgs() const { return {"--address", broker->address(), "--port", std::to_string(broker->port())}; }

	TempDir dir;
};

// Sends three requests to a running simulator: one with a full scripted reply, one whose entry is
// empty and one the scenario does not mention. Only the first two may be answered and recorded.
TEST_F(CentralsimTest, ServeAnswersFromTheScenarioAndRecordsEachRequest) {
	ASSERT_TRUE(writeTextFile(dir.file("scenario.json"), R"({"replies": {
		"topic_muralon_notifyhost": {"code": -203, "text": "already known", "body": {"type": "ZLProtoString", "value": "noted"}},
		"topic_muralon_notifyversion": {}}})"));
	std::vector<std::string> args = {"serve", "--scenario", dir.file("scenario.json"), "--record", dir.file("record.jsonl")};
	for (const std::string& arg : brokerArgs()) args.push_back(arg);
	ChildProcess sim;
	ASSERT_TRUE(sim.start(centralsim, args, dir.file("serve.out"))) << sim.error();
	// The simulator runs as a separate process, so requests sent before it reports ready could
	// find nobody serving the topics.
	ASSERT_TRUE(waitUntil([&] { return readTextFile(dir.file("serve.out")).find("ready\n") != std::string::npos; }, 10000))
		<< readTextFile(dir.file("serve.out"));

	// The space and the underscore in the name check that it reaches the record unaltered.
	Endpoint host(KvoProtoZLMQRoleType_HostSDK, "pc 7_muralon");
	ASSERT_FALSE(host.client->startByServerIp(broker->address(), broker->port(), false));
	ASSERT_TRUE(host.waitConnected());
	ResponseLog notice, version, unknown;
	Zelmora::Protocol::ZLProtoString body = textBody("monitors");
	// The odd timeout of 4321 is there to be recognised: the record must show this request's own
	// value, not a default.
	host.connection()->pushMessageRequest("topic_muralon_notifyhost", &body, nullptr, ZLProtoMessageLevel_Normal, notice.callback(), 4321);
	host.connection()->pushMessageRequest("topic_muralon_notifyversion", nullptr, nullptr, ZLProtoMessageLevel_Normal,
										  version.callback(), 5000);
	host.connection()->pushMessageRequest("topic_not_in_scenario", nullptr, nullptr, ZLProtoMessageLevel_Normal, unknown.callback(), 5000);
	ASSERT_TRUE(notice.waitCount(1));
	EXPECT_EQ(notice.at(0)->errorInfo().errorCode(), -203);
	EXPECT_EQ(notice.at(0)->errorInfo().errorMessage(), "already known");
	EXPECT_EQ(textOf(notice.at(0)), "noted");
	ASSERT_TRUE(version.waitCount(1));
	// An empty scenario entry means success without a body.
	EXPECT_FALSE(version.at(0)->errorInfo());
	EXPECT_TRUE(version.at(0)->body().empty());
	ASSERT_TRUE(unknown.waitCount(1));
	// A topic outside the scenario is not served at all, so the requester gets the broker's
	// no-responder error and not a reply made by the simulator.
	EXPECT_EQ(unknown.at(0)->errorInfo().errorCode(), MQError_NoResponder);

	// The record is read only after a clean exit on SIGTERM, when nothing more can be added to it.
	EXPECT_EQ(sim.stop(SIGTERM, 5000), 0);
	std::string record = readTextFile(dir.file("record.jsonl"));
	std::vector<nlohmann::json> lines;
	size_t start = 0;
	// Takes only lines closed by a newline; an unfinished last line would be left out and show up
	// in the count below.
	for (size_t end; (end = record.find('\n', start)) != std::string::npos; start = end + 1)
		lines.push_back(nlohmann::json::parse(record.substr(start, end - start)));
	ASSERT_EQ(lines.size(), 2u) << record;
	// The two requests may be recorded in either order, so the entry is picked by its topic.
	const nlohmann::json* first = lines[0]["topic"] == "topic_muralon_notifyhost" ? &lines[0] : &lines[1];
	EXPECT_EQ((*first)["topic"], "topic_muralon_notifyhost");
	EXPECT_EQ((*first)["from"]["role"], 2);
	EXPECT_EQ((*first)["from"]["name"], "pc 7_muralon");
	EXPECT_EQ((*first)["timeoutMs"], 4321);
	EXPECT_EQ((*first)["body"]["type"], "ZLProtoString");
	EXPECT_EQ((*first)["body"]["value"], "monitors");
}

// The name holds a space, quotes and a dot, so it has to survive both the command line and the
// subject built from the address.
TEST_F(CentralsimTest, SendDeliversToTheAddresseeAndPrintsTheReply) {
	Endpoint display(KvoProtoZLMQRoleType_Display, "screen \"A\".1");
	servePing(display);
	int owner = 0;
	// Replies with an error code and a body together, since both must reach the printed JSON. The
	// address of owner serves only as the key for unsubscribing.
	display.client->subscribe("topic_muralon_controlcmd", &owner, ZLDispatcher::RequestHandler([](const std::shared_ptr<Message>& request) {
		Zelmora::Protocol::ZLProtoString reply = textBody(textOf(request) + " done");
		return request->buildResponse(ErrorInfo(-7, "partly"), &reply);
	}), ZLDispatcher::NotifyHandler());
	ASSERT_FALSE(display.client->startByServerIp(broker->address(), broker->port(), false));
	ASSERT_TRUE(display.waitConnected());
	Endpoint probe(KvoProtoZLMQRoleType_CentralServer, "probe");
	ASSERT_FALSE(probe.client->startByServerIp(broker->address(), broker->port(), false));
	ASSERT_TRUE(probe.waitConnected());
	// Waits until another endpoint can reach the display; otherwise the one-shot send might run
	// before the subscriptions are in place.
	ASSERT_TRUE(waitServed(probe, display.address()));

	// Keep the addressee at index 2: the second run below replaces args[2] to send to a name
	// nobody has.
	std::vector<std::string> args = {"send", "--to", "display:screen \"A\".1", "--topic", "topic_muralon_controlcmd",
									 "--body", R"({"type":"ZLProtoString","value":"layout"})"};
	for (const std::string& arg : brokerArgs()) args.push_back(arg);
	std::string output;
	// Exit code 0 means that a reply came, even though the reply itself carries the error -7.
	ASSERT_EQ(runProgram(centralsim, args, 20000, &output), 0) << output;
	nlohmann::json reply = jsonLine(output);
	ASSERT_FALSE(reply.is_discarded()) << output;
	EXPECT_EQ(reply["code"], -7);
	EXPECT_EQ(reply["text"], "partly");
	EXPECT_EQ(reply["body"]["value"], "layout done");

	// Nobody under that name: no reply, exit 1.
	args[2] = "display:screen 2";
	EXPECT_EQ(runProgram(centralsim, args, 20000, &output), 1) << output;
	display.client->unsubcribe(&owner);
}

struct UsageCase {
	std::string name;
	std::vector<std::string> args;
};

// Shown by its name in test listings.
void PrintTo(const UsageCase& value, std::ostream* out) { *out << value.name; }

// Needs no broker, unlike the fixture above: these command lines have to be refused for what they
// say.
class CentralsimUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Code 2 together with the usage text separates a wrong command line from code 1, which stands for
// a missing reply.
TEST_P(CentralsimUsageTest, BadCommandLinesExitWithTwo) {
	std::string output;
	EXPECT_EQ(runProgram(centralsim, GetParam().args, 10000, &output), 2) << output;
	EXPECT_NE(output.find("usage:"), std::string::npos) << output;
}

// Cases that give an address and port are otherwise complete, so a single wrong part causes the
// refusal: "screen" lacks the role form of "display:name", and the value 1 is a number where text
// is expected. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
	CommandLines, CentralsimUsageTest,
	::testing::Values(
		UsageCase{"NoMode", {}}, UsageCase{"UnknownMode", {"play"}},
		UsageCase{"UnknownOption", {"send", "--colour", "red"}},
		UsageCase{"MissingValue", {"send", "--topic"}},
		UsageCase{"BadAddressee", {"send", "--address", "127.0.0.1", "--port", "1", "--to", "screen", "--topic", "t"}},
		UsageCase{"UnknownStructure",
				  {"send", "--address", "127.0.0.1", "--port", "1", "--to", "server", "--topic", "t", "--body", R"({"type":"ZLNope"})"}},
		UsageCase{"BodyNotFitting",
				  {"send", "--address", "127.0.0.1", "--port", "1", "--to", "server", "--topic", "t", "--body",
				   R"({"type":"ZLProtoString","value":1})"}},
		UsageCase{"MissingScenario", {"serve", "--address", "127.0.0.1", "--port", "1", "--scenario", "/nonexistent/s.json",
									  "--record", "/tmp/never-written.jsonl"}}),
	[](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ZlTest
