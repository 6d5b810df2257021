// centralsim: plays the central server on a broker, for tests and demos.
#include "BodyJson.h"
#include "CommandLine.h"
#include "RequestRecorder.h"
#include "Scenario.h"
#include "ScenarioServer.h"
#include "Sender.h"
#include "SimClient.h"
#include "StopSignal.h"
#include "WallSession.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace CentralSim;

// The code usageError returns for bad options, but also for an unreadable body, scenario or record
// file and for a client or server that fails to start.
const int exitUsage = 2;

int usageError(const std::string& error) {
	std::cerr << "centralsim: " << error << "\n" << CommandLine::usage();
	return exitUsage;
}

int startClient(const CommandLine& line, SimClient& client) {
	int port = 0;
	// Zero lies outside the accepted 1-65535, so testing for it refuses a port that still has its
	// starting value.
	if (!line.has("address") || !line.number("port", 0, 1, 65535, port) || port == 0)
		return usageError("--address and --port (1-65535) are needed");
	Public::Plinth::ErrorInfo result = client.start(line.text("address"), port);
	if (result) return usageError("cannot start: " + result.errorMessage());
	return 0;
}

int runSend(const CommandLine& line) {
	Zelmora::MQ::Address to;
	if (!CommandLine::parseAddressee(line.text("to"), to)) return usageError("--to needs server or ROLE:NAME");
	if (line.text("topic").empty()) return usageError("--topic is needed");
	int timeoutMs = 0;
	if (!line.number("timeout-ms", 10000, 1, 3600000, timeoutMs)) return usageError("--timeout-ms must be 1-3600000");

	std::string bodyText = line.text("body");
	if (line.has("body-file")) {
		if (line.has("body")) return usageError("--body and --body-file exclude each other");
		std::ifstream file(line.text("body-file"), std::ios::binary);
		if (!file) return usageError("cannot read " + line.text("body-file"));
		std::ostringstream bytes;
		bytes << file.rdbuf();
		bodyText = bytes.str();
	}
	std::shared_ptr<Zelmora::Protocol::ZLPacket> body;
	// An empty text, whether from --body or from an empty file, leaves body null, and Sender::send
	// then gets a null pointer.
	if (!bodyText.empty()) {
		// The last argument turns exceptions off, so bad JSON comes back as a discarded value to
		// test for.
		nlohmann::json json = nlohmann::json::parse(bodyText, nullptr, false);
		if (json.is_discarded()) return usageError("the body is not JSON");
		std::string error;
		body = BodyJson::toPacket(json, error);
		if (!body) return usageError(error);
	}

	// Created only after all the input has been checked, so a bad option or body never leads to a
	// connection.
	SimClient client(line.text("name", "centralsim"));
	if (int failed = startClient(line, client)) return failed;
	return Sender::send(client, to, line.text("topic"), body.get(), timeoutMs, std::cout);
}

int runServe(const CommandLine& line) {
	if (!line.has("scenario") || !line.has("record")) return usageError("--scenario and --record are needed");
	Scenario scenario;
	std::string error;
	if (!scenario.load(line.text("scenario"), error)) return usageError(error);
	RequestRecorder recorder;
	if (!recorder.open(line.text("record"), error)) return usageError(error);

	SimClient client(line.text("name", "centralsim"));
	// Declared last, so it is destroyed before the client, recorder and scenario it was given.
	ScenarioServer server(client, scenario, recorder);
	// The server starts before the client does, and a failure here ends the run before startClient
	// is reached.
	Public::Plinth::ErrorInfo result = server.start();
	if (result) return usageError("cannot serve: " + result.errorMessage());
	if (int failed = startClient(line, client)) return failed;
	// Announced once the broker has every topic; the broker may still be on its way.
	if (server.waitReady(30000))
		std::cout << "ready" << std::endl;
	else
		std::cerr << "centralsim: no broker yet; serving once it comes" << std::endl;
	StopSignal::wait();
	return 0;
}

}  // namespace

int main(int argc, char** argv) {
	StopSignal::block();
	// Tested before CommandLine::parse, which therefore never sees the arguments of wall mode. The
	// argc test guards argv[1].
	if (argc >= 2 && std::string(argv[1]) == "wall") return WallSession::run(argc, argv);
	CommandLine line;
	std::string error;
	if (!line.parse(argc, argv, error)) return usageError(error);
	// Whatever parse accepts other than "send" is served, so a new mode needs its own branch here.
	return line.mode() == "send" ? runSend(line) : runServe(line);
}
