/*
 * Runs a wall of display processes against a simulated server and lets a caller drive it with JSON
 * lines on standard input, answered by JSON lines on standard output. Two helper threads, one
 * reading input and one waiting for a stop signal, only put lines into a queue. The main thread
 * takes them out one by one, handles them and reaps ended displays, so starts, kills and reaping
 * all happen on one thread. A stop request, the end of input and a signal all arrive as the same
 * queued line and lead to the same orderly end.
 */
#include "WallSession.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <QSharedMemory>

#include "BodyJson.h"
#include "CentralSimSdk/Scenario.h"
#include "CentralSimSdk/Server.h"
#include "DisplayLauncher.h"
#include "Muralon/ClientMappings.h"
#include "Plinth/RuntimeFolder.h"
#include "Protocol/CommandStructures.h"
#include "Protocol/ZLPacket.h"
#include "SimClient.h"
#include "StopSignal.h"
#include "ZLMQ/Connection.h"

namespace CentralSim {

namespace {

using Json = nlohmann::json;
using Zelmora::MQ::Message;

const char controlCommandTopic[] = "topic_muralon_controlcmd";
// Returned for wrong options, an unreadable scenario and a client that cannot start; a session
// that ran returns 0.
const int exitUsage = 2;

const char usageText[] =
	"usage:\n"
	"  centralsim wall --address HOST --port PORT --scenario FILE --muralon PATH --log-dir DIR\n"
	"                  [--screens ID,ID...] [--serve yes|no] [--start yes|no] [--name NAME]\n";

struct Options {
	std::map<std::string, std::string> values;
	std::string text(const std::string& name, const std::string& fallback = std::string()) const {
		auto it = values.find(name);
		return it == values.end() ? fallback : it->second;
	}
};

// Index 0 is the program and 1 the mode, so pairs of name and value begin at 2. An option that is
// given twice is refused, since emplace keeps the first value.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
	static const std::set<std::string> known = {"address", "port", "scenario", "muralon", "log-dir",
												"screens", "serve",   "start",    "name"};
	for (int i = 2; i < argc; i += 2) {
		std::string option = argv[i];
		if (option.compare(0, 2, "--") != 0 || known.count(option.substr(2)) == 0) {
			error = "unknown option " + option;
			return false;
		}
		if (i + 1 >= argc) {
			error = option + " needs a value";
			return false;
		}
		if (!options.values.emplace(option.substr(2), argv[i + 1]).second) {
			error = option + " given twice";
			return false;
		}
	}
	// Only presence is tested here; an empty value passes.
	for (const char* needed : {"address", "port", "scenario", "muralon", "log-dir"}) {
		if (options.values.count(needed) == 0) {
			error = std::string("--") + needed + " is needed";
			return false;
		}
	}
	return true;
}

// One virtual screen of the scenario: its record, its segment and its display process.
struct Screen {
	Zelmora::Protocol::ZLProtoMuralonVirtualScreen record;
	// Stays null until the first start of the screen, then is kept for later starts.
	std::shared_ptr<QSharedMemory> segment;
	// Above 0 while a process is believed to run and not yet reaped, otherwise -1.
	int pid = -1;
};

// Only the queue is shared with the helper threads, under queueMutex. The screens, the serving
// flag and the address have no lock because the main thread alone uses them.
class Session {
public:
	Session(const Options& options, const CentralSimSdk::Scenario& scenario)
		: options(options), scenario(scenario), client(options.text("name", "centralsim")), server(scenario) {}

	int run();

private:
	// std::endl flushes, so a program reading through a pipe gets each line at once.
	void print(const Json& line) {
		std::lock_guard<std::mutex> lock(outMutex);
		std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
	}
	void push(const std::string& line) {
		std::lock_guard<std::mutex> lock(queueMutex);
		lines.push_back(line);
		wake.notify_all();
	}
	bool handle(const std::string& line);
	void reap();

	Json startDisplay(const std::string& id, bool recover, const std::string& matrixId);
	Json killDisplay(const std::string& id);
	Json sendCommand(const Json& request);
	Json sendRaw(const Json& request);
	Json sendBody(const std::string& screen, const Public::Plinth::SharedBuffer& body, int timeoutMs);
	Json serve(bool on);

	Options options;
	CentralSimSdk::Scenario scenario;
	SimClient client;
	CentralSimSdk::Server server;
	bool serving = false;
	std::map<std::string, Screen> screens;
	// Set by run() before the first display starts, as startDisplay() copies it into the segment.
	std::string createAddress;
	std::mutex outMutex;
	std::mutex queueMutex;
	std::condition_variable wake;
	std::deque<std::string> lines;
};

// Asking for the state that already holds changes nothing and just reports it. The shared pointer
// given to the server has an empty deleter, because SimClient owns the connection.
Json Session::serve(bool on) {
	if (on && !serving) {
		// The session's client outlives the server attached to it (members in that order).
		Public::Plinth::ErrorInfo result = server.attach(std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient>(
			&client.client(), [](Zelmora::MQ::ZLMQConnectionClient*) {}));
		if (result) return Json{{"error", result.errorMessage()}};
		serving = true;
	} else if (!on && serving) {
		server.detach();
		serving = false;
	}
	return Json{{"serving", serving}};
}

Json Session::startDisplay(const std::string& id, bool recover, const std::string& matrixId) {
	auto found = screens.find(id);
	if (found == screens.end()) return Json{{"error", "no virtual screen " + id + " in the scenario"}};
	Screen& screen = found->second;
	int status = 0;
	// ended() also reaps, so a display that died since the last round of the main loop does not
	// block a new start.
	if (screen.pid > 0 && !DisplayLauncher::ended(screen.pid, status)) return Json{{"error", "already running"}, {"pid", screen.pid}};
	// The segment is made once per screen, so a display started again after a kill finds the same
	// one.
	if (!screen.segment) {
		Zelmora::Protocol::ZLProtoMuralonCreateInfo createInfo;
		createInfo.systemInfo.address = createAddress;
		// The first user of the scenario logs the displays in; without users both fields keep
		// their defaults.
		if (!scenario.users.empty()) {
			createInfo.systemInfo.userName = scenario.users.front().name;
			createInfo.systemInfo.password = scenario.users.front().password;
		}
		createInfo.virtualScreen = screen.record;
		std::shared_ptr<QSharedMemory> segment = std::make_shared<QSharedMemory>();
		Public::Plinth::ErrorInfo created = Zelmora::Muralon::createScreenSegment(*segment, id, createInfo);
		// The segment is stored only after success, so a later start tries to create it again.
		if (created) return Json{{"error", created.errorMessage()}};
		screen.segment = segment;
	}
	// With recover and matrix "m1" the arguments for screen "s1" are: /ui s1 recover martrixid m1.
	std::vector<std::string> arguments = {"/ui", id};
	if (recover) arguments.push_back("recover");
	if (!matrixId.empty()) {
		arguments.push_back("martrixid");
		arguments.push_back(matrixId);
	}
	std::string log = options.text("log-dir") + "/" + Public::Plinth::runtimeFileName(id) + ".log";
	std::string error;
	screen.pid = DisplayLauncher::start(options.text("muralon"), arguments, log, error);
	// A failed start leaves -1 in pid, so the screen counts as not running and can be started
	// again.
	if (screen.pid < 0) return Json{{"error", error}};
	return Json{{"pid", screen.pid}, {"log", log}};
}

Json Session::killDisplay(const std::string& id) {
	auto found = screens.find(id);
	if (found == screens.end() || found->second.pid <= 0) return Json{{"error", "no display of " + id + " runs"}};
	int pid = found->second.pid;
	DisplayLauncher::kill(pid);
	int status = 0;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	// ended() fills status when it reaps the process. The main loop is held up meanwhile, for 5
	// seconds at most.
	while (!DisplayLauncher::ended(pid, status) && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	// Clearing the id keeps reap() from printing an exited event as well; the status goes into
	// this reply instead.
	found->second.pid = -1;
	return Json{{"pid", pid}, {"status", status}};
}

// Blocks the main loop until the answer or the time-out, so no other request is handled and no
// display reaped in between. As in Sender, the time-out counts once for the connection and once
// for the reply.
Json Session::sendBody(const std::string& screen, const Public::Plinth::SharedBuffer& body, int timeoutMs) {
	if (!client.waitConnected(timeoutMs)) return Json{{"code", Zelmora::MQ::MQError_NotConnected}, {"text", "no broker"}};
	auto answered = std::make_shared<std::promise<std::shared_ptr<Message>>>();
	// The clock starts after the connection is up, so elapsedMs covers the request alone: 400 ms
	// of connecting and 30 ms to the answer give about 30.
	auto startedAt = std::chrono::steady_clock::now();
	client.client().connection()->pushRawRequest(
		Zelmora::MQ::Address(Zelmora::MQ::KvoProtoZLMQRoleType_Display, screen), controlCommandTopic, body,
		Zelmora::MQ::ZLProtoMessageLevel_Normal,
		Zelmora::MQ::Connection::ResponseCallback([answered](const std::shared_ptr<Message>& reply) { answered->set_value(reply); }),
		timeoutMs);
	std::shared_ptr<Message> response = answered->get_future().get();
	double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
	return Json{{"code", static_cast<int>(response->errorInfo().errorCode())},
				{"text", response->errorInfo().errorMessage()},
				{"body", BodyJson::fromBytes(response->body())},
				{"elapsedMs", elapsedMs}};
}

// Encodes in two layers: the optional body becomes bytes inside the command, and the command is
// then encoded as the body of the message. A wrong command number or body is answered with an
// error before anything is sent.
Json Session::sendCommand(const Json& request) {
	Zelmora::Protocol::ZLProtoVideoCommand command;
	if (!request.contains("command") || !request["command"].is_number_integer()) return Json{{"error", "command needs a number"}};
	command.command = request["command"].get<int>();
	command.id = request.value("id", std::string());
	if (request.contains("body") && !request["body"].is_null()) {
		std::string error;
		std::shared_ptr<Zelmora::Protocol::ZLPacket> body = BodyJson::toPacket(request["body"], error);
		if (!body) return Json{{"error", error}};
		command.body = Public::Plinth::SharedBuffer(Zelmora::Protocol::ZLPacket::serializeAsString(body.get()));
	}
	Public::Plinth::SharedBuffer bytes(Zelmora::Protocol::ZLPacket::serializeAsString(&command));
	Json reply = sendBody(request.value("screen", std::string()), bytes, request.value("timeoutMs", 10000));
	// Added to failures of the sending as well, so the caller can tell which command the line is
	// about.
	reply["command"] = command.command;
	return reply;
}

// Sends the text as the message body without any encoding or check, which allows bodies that are
// no valid command.
Json Session::sendRaw(const Json& request) {
	return sendBody(request.value("screen", std::string()), Public::Plinth::SharedBuffer(request.value("text", std::string())),
					request.value("timeoutMs", 10000));
}

// False means that the session ends; a line that is no JSON object is answered with an error and
// the session goes on.
bool Session::handle(const std::string& line) {
	Json request = Json::parse(line, nullptr, false);
	if (request.is_discarded() || !request.is_object()) {
		print(Json{{"reply", "?"}, {"error", "a request is one JSON object per line"}});
		return true;
	}
	std::string what = request.value("do", std::string());
	std::string screen = request.value("screen", std::string());
	Json result;
	// Stop gets no reply line of its own; run() prints the stopped event once everything is down.
	if (what == "stop") return false;
	if (what == "command")
		result = sendCommand(request);
	else if (what == "raw")
		result = sendRaw(request);
	else if (what == "start")
		result = startDisplay(screen, request.value("recover", false), request.value("matrix", std::string()));
	else if (what == "kill")
		result = killDisplay(screen);
	else if (what == "serve")
		result = serve(request.value("on", true));
	else if (what == "announce")
		result = Json{{"told", server.announceMuralonChanged()}};
	else
		result = Json{{"error", "unknown request " + what}};
	result["reply"] = what;
	if (!screen.empty()) result["screen"] = screen;
	// The tag comes back unchanged, whatever its JSON type, so a caller can match replies to
	// requests.
	if (request.contains("tag")) result["tag"] = request["tag"];
	print(result);
	return true;
}

void Session::reap() {
	for (auto& item : screens) {
		int status = 0;
		// Asks about each screen by its own id, which leaves other children of the program alone.
		// The id is cleared after the event, so each exit is printed once.
		if (item.second.pid > 0 && DisplayLauncher::ended(item.second.pid, status)) {
			print(Json{{"event", "exited"}, {"screen", item.first}, {"pid", item.second.pid}, {"status", status}});
			item.second.pid = -1;
		}
	}
}

int Session::run() {
	createAddress = options.text("address");
	int port = std::atoi(options.text("port").c_str());
	std::set<std::string> chosen;
	std::string list = options.text("screens");
	// "a,b" yields "a" from 0 up to the comma at 1, then "b" from 2 to the end. A trailing comma
	// adds an empty id. With no list the set stays empty, which selects all screens.
	for (size_t start = 0; !list.empty() && start <= list.size();) {
		size_t comma = list.find(',', start);
		chosen.insert(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
		if (comma == std::string::npos) break;
		start = comma + 1;
	}
	for (const CentralSimSdk::Scenario::Wall& wall : scenario.walls) {
		for (const Zelmora::Protocol::ZLProtoMuralonVirtualScreen& record : wall.detail.info.screens.screens) {
			// The map is keyed by id, so when two walls hold the same id the later record stays.
			// Chosen ids that the scenario lacks are passed over.
			if (chosen.empty() || chosen.count(record.config.id) != 0) screens[record.config.id].record = record;
		}
	}

	// The server is attached before the client starts connecting; the ready line further down
	// tells whether it serves.
	if (options.text("serve", "yes") == "yes") serve(true);
	Public::Plinth::ErrorInfo started = client.start(createAddress, port);
	if (started) {
		std::cerr << "centralsim: cannot start: " << started.errorMessage() << "\n";
		return exitUsage;
	}
	// Not fatal: the displays start anyway, and each later send waits for the connection itself.
	if (!client.waitConnected(10000)) print(Json{{"event", "no-broker-yet"}});
	Json names = Json::array();
	for (auto& item : screens) {
		names.push_back(item.first);
		if (options.text("start", "yes") == "yes") {
			Json result = startDisplay(item.first, false, std::string());
			result["event"] = "started";
			result["screen"] = item.first;
			print(result);
		}
	}
	print(Json{{"event", "ready"}, {"screens", names}, {"serving", serving}});

	std::thread input([this] {
		std::string line;
		while (std::getline(std::cin, line)) {
			// Blank lines are dropped here because the main loop takes an empty text to mean that
			// nothing was queued.
			if (!line.empty()) push(line);
		}
		// Requests read before the end of input stand ahead of this line in the queue and are
		// still handled.
		push("{\"do\":\"stop\"}");
	});
	// Detached because getline may block for good, and a join would then keep the session from
	// ending after a signal.
	input.detach();
	std::thread stopWatch([this] {
		StopSignal::wait();
		push("{\"do\":\"stop\"}");
	});
	stopWatch.detach();

	for (;;) {
		std::string line;
		{
			std::unique_lock<std::mutex> lock(queueMutex);
			// Waking after 100 ms without a line lets reap() report an exited display even when no
			// requests come.
			wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return !lines.empty(); });
			if (!lines.empty()) {
				line = lines.front();
				lines.pop_front();
			}
		}
		// Reaping goes before handling: startDisplay() also reaps, but drops the status, so the
		// exit event would be missing if a start request came first.
		reap();
		if (!line.empty() && !handle(line)) break;
	}

	for (auto& item : screens) {
		// One after the other, each with up to 3 seconds to end by itself before it is killed.
		if (item.second.pid > 0) DisplayLauncher::stop(item.second.pid, 3000);
		item.second.pid = -1;
	}
	// Detaching comes after the displays have ended, so the server is still attached while they
	// shut down.
	serve(false);
	print(Json{{"event", "stopped"}});
	return 0;
}

}  // namespace

// Reads options and scenario before it builds the session, so a mistake in either starts no
// process and opens no connection.
int WallSession::run(int argc, char** argv) {
	Options options;
	std::string error;
	if (!parseOptions(argc, argv, options, error)) {
		std::cerr << "centralsim: " << error << "\n" << usageText;
		return exitUsage;
	}
	CentralSimSdk::Scenario scenario;
	if (!CentralSimSdk::Scenario::fromFile(options.text("scenario"), scenario, error)) {
		std::cerr << "centralsim: " << error << "\n";
		return exitUsage;
	}
	Session session(options, scenario);
	return session.run();
}

}  // namespace CentralSim
