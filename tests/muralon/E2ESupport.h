// What the end-to-end tests of the display process share: the login port, the
// central-server simulator in its wall mode driven line by line, the display
// processes' logs and the top-level windows of the X display.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace E2E {

using Json = nlohmann::json;

// The fixed port a display process logs in on.
const int loginPort = 8092;

// "centralsim wall ..." with its standard input and output held by the test.
class Simulator {
public:
	~Simulator();
	bool start(const std::string& program, const std::vector<std::string>& arguments);
	// Sends one request and returns its reply line; null at the deadline.
	Json request(Json request, int timeoutMs = 15000);
	// The first event line named event (and for screen, when given) seen so far or
	// arriving before the deadline; null at the deadline.
	Json waitEvent(const std::string& event, const std::string& screen = std::string(), int timeoutMs = 15000);
	// Sends "stop" and waits for the simulator to end; its exit code, -1 when killed.
	int stop(int timeoutMs = 15000);

private:
	void readLines();

	int pid = -1;
	int input = -1;
	int output = -1;
	int nextTag = 1;
	std::thread reader;
	std::mutex mutex;
	std::condition_variable arrived;
	std::vector<Json> lines;
	bool ended = false;
};

// A wall command request for the simulator.
Json wallCommand(const std::string& screen, int number, const Json& body = nullptr, const std::string& paneId = std::string());

// A top-level window of the X display, as the X server sees it.
struct XWindow {
	int pid = 0;
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
};
// The viewable top-level windows of the display in DISPLAY.
std::vector<XWindow> viewableWindows();

std::string readFile(const std::string& path);
// Polls until the file holds text; false at the deadline.
bool waitForText(const std::string& path, const std::string& text, int timeoutMs);

}  // namespace E2E
