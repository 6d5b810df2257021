// Wall commands sent straight to a display process, against a raw NATS request/reply
// on the same broker. The display is started as the end-to-end tests start it: a
// nats-server on the login port 8092, the central-server simulator in its wall mode
// (login, screen segment with the create record, the display process) on the X display
// in DISPLAY. Then a plain NATS C client sends, in turn, an echo request to a raw
// responder, command 0 (refused with -1), another echo and command 201 (the client view
// of an empty wall), and prints p50 and p99 of each and their ratios.
//
// Run through "ctest --preset bench -R bench_wallcommand" (which provides the X display
// and the port's lock), or by hand with DISPLAY set and port 8092 free:
//   bench_wallcommand MURALON CENTRALSIM [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "E2ESupport.h"
#include "Percentiles.h"
#include "Protocol/Protocol.h"
#include "ZLMQ/Subject.h"
#include "ZlTestSupport/NatsServer.h"
#include "ZlTestSupport/RawNatsClient.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using E2E::Json;

const char screenId[] = "bench-screen";
const char echoSubject[] = "bench.echo";

Json scenario() {
	Json area = {{"left", 0}, {"top", 0}, {"right", 1920}, {"bottom", 1080}};
	Json screens = Json::array({{{"config", {{"id", screenId}, {"name", "Bench screen"}, {"monitors", {{{"area", area}}}}}}}});
	return {{"users", {{{"name", "operator"}, {"password", "bench-only"}}}},
			{"walls", {{{"id", "wall-1"}, {"info", {{"wallId", "wall-1"}}}, {"detail", {{"info", {{"screens", {{"screens", screens}}}}}}}}}}};
}

std::string commandBytes(int number) {
	Zelmora::Protocol::ZLProtoVideoCommand command;
	command.command = number;
	return Zelmora::Protocol::ZLPacket::serializeAsString(&command);
}

std::string loadAverage() {
	std::ifstream file("/proc/loadavg");
	std::string one, five, fifteen;
	file >> one >> five >> fifteen;
	return one + " " + five + " " + fifteen;
}

struct Series {
	explicit Series(const char* title) : name(title) {}
	const char* name;
	std::vector<double> samplesUs;
	int wrong = 0;  // replies with another code than expected
};

// One request/reply through client; its time in microseconds, or -1 without reply.
double roundTrip(ZlTest::RawNatsClient& client, const std::string& subject, const std::string& body,
				 const char* expectedCode, Series& series) {
	ZlTest::RawNatsClient::Reply reply;
	auto start = Clock::now();
	bool answered = client.request(subject, body, reply, 10000);
	double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
	if (!answered) return -1;
	if (expectedCode != nullptr && reply.code != expectedCode) ++series.wrong;
	return us;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc < 3) {
		std::fprintf(stderr, "usage: %s MURALON CENTRALSIM [ROUNDS]\n", argv[0]);
		return 2;
	}
	const std::string muralon = argv[1];
	const std::string centralsim = argv[2];
	const int rounds = argc > 3 ? std::atoi(argv[3]) : 2000;
	const int warmUp = 100;
	if (std::getenv("DISPLAY") == nullptr) {
		std::fprintf(stderr, "DISPLAY is not set: run through ctest --preset bench, which provides the X display\n");
		return 2;
	}

	ZlTest::TempDir folder("bench-wallcommand");
	const std::string client = folder.file("client"), runtime = folder.file("run"), logs = folder.file("logs");
	std::filesystem::create_directories(client);
	std::filesystem::create_directories(logs);
	::mkdir(runtime.c_str(), 01777);
	::setenv("ZL_CLIENT_DIR", client.c_str(), 1);
	::setenv("ZL_RUNTIME_DIR", runtime.c_str(), 1);
	std::ofstream(folder.file("scenario.json")) << scenario().dump(1);

	ZlTest::NatsServer broker;
	if (!broker.startOnPort(E2E::loginPort)) {
		std::fprintf(stderr, "port %d taken or nats-server missing: %s\n", E2E::loginPort, broker.error().c_str());
		return 1;
	}
	E2E::Simulator simulator;
	if (!simulator.start(centralsim, {"wall", "--address", "127.0.0.1", "--port", std::to_string(E2E::loginPort), "--scenario",
									  folder.file("scenario.json"), "--muralon", muralon, "--log-dir", logs, "--screens",
									  screenId}) ||
		simulator.waitEvent("ready").is_null()) {
		std::fprintf(stderr, "the simulator did not come up\n");
		return 1;
	}

	ZlTest::RawNatsClient responder, requester;
	if (!responder.connect(broker.url()) || !responder.serveEcho(echoSubject) || !requester.connect(broker.url())) {
		std::fprintf(stderr, "cannot connect the plain NATS clients\n");
		return 1;
	}
	const std::string display = Zelmora::MQ::Subject::make(
		Zelmora::MQ::Address(Zelmora::MQ::KvoProtoZLMQRoleType_Display, screenId), "topic_muralon_controlcmd");
	const std::string refused = commandBytes(0), saveView = commandBytes(201);
	const std::string echoBody(saveView.size(), 'e');  // the same size as a command
	bool serving = ZlTest::waitUntil([&] {
		ZlTest::RawNatsClient::Reply reply;
		return requester.request(display, saveView, reply, 1000) && reply.code == "0";
	}, 60000, 100);
	if (!serving) {
		std::fprintf(stderr, "the display did not answer; its log: %s\n", E2E::readFile(logs + "/" + screenId + ".log").c_str());
		return 1;
	}

	const std::string loadBefore = loadAverage();
	Series raw("raw NATS request/reply (echo)"), command0("command 0 (refused, -1)"), command201("command 201 (client view)");
	for (int round = 0; round < warmUp + rounds; ++round) {
		double t[4] = {roundTrip(requester, echoSubject, echoBody, nullptr, raw),
					   roundTrip(requester, display, refused, "-1", command0),
					   roundTrip(requester, echoSubject, echoBody, nullptr, raw),
					   roundTrip(requester, display, saveView, "0", command201)};
		for (double us : t) {
			if (us < 0) {
				std::fprintf(stderr, "no reply in round %d\n", round);
				return 1;
			}
		}
		if (round < warmUp) continue;
		raw.samplesUs.push_back(t[0]);
		raw.samplesUs.push_back(t[2]);
		command0.samplesUs.push_back(t[1]);
		command201.samplesUs.push_back(t[3]);
	}
	const std::string loadAfter = loadAverage();
	simulator.stop();

	ZlBench::Percentiles r = ZlBench::percentiles(raw.samplesUs);
	std::printf("%d rounds after %d warm-up rounds; load average before %s, after %s\n", rounds, warmUp,
				loadBefore.c_str(), loadAfter.c_str());
	std::printf("%-32s %10s %10s %12s %12s\n", "", "p50 us", "p99 us", "p50 / raw", "p99 / raw");
	for (const Series* series : {&raw, &command0, &command201}) {
		ZlBench::Percentiles p = ZlBench::percentiles(series->samplesUs);
		std::printf("%-32s %10.1f %10.1f %12.2f %12.2f\n", series->name, p.p50, p.p99, p.p50 / r.p50, p.p99 / r.p99);
	}
	int wrong = command0.wrong + command201.wrong;
	if (wrong != 0) {
		std::fprintf(stderr, "%d replies with an unexpected code (command 0: %d, command 201: %d)\n", wrong, command0.wrong,
					 command201.wrong);
		return 1;
	}
	return 0;
}
