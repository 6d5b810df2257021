/*
 * Runs the simulator as a child process, talks to it in lines of JSON, and watches the displays
 * from outside through the X server and their log files. start() opens two pipes and a thread in
 * which readLines() adds the incoming lines to a list under the mutex. request() and waitEvent()
 * search that list until they find a match, the output ends or the deadline passes. Lines stay in
 * the list, so an event that came before the wait is still found.
 */
#include "E2ESupport.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace E2E {

namespace {

// Starts a child that dies with the starting thread; -1 on failure.
int spawn(const std::vector<std::string>& command, int stdinFd, int stdoutFd) {
	// execvp wants writable strings, hence the copy. It is made before the fork because the child
	// of a threaded process should not allocate memory.
	std::vector<std::string> texts = command;
	std::vector<char*> argv;
	for (std::string& text : texts) argv.push_back(&text[0]);
	argv.push_back(nullptr);
	pid_t parent = ::getpid();
	pid_t pid = ::fork();
	if (pid != 0) return pid;
	::prctl(PR_SET_PDEATHSIG, SIGKILL);
	// The death signal covers only a parent that dies after prctl. If it died before, the parent
	// pid has changed and the child ends itself.
	if (::getppid() != parent) ::_exit(127);
	// The pipes are close-on-exec, but the copies made by dup2 are not, so the program keeps just
	// its standard input and output.
	if (stdinFd >= 0) ::dup2(stdinFd, 0);
	if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
	::execvp(argv[0], argv.data());
	::_exit(127);
}

// Asks with SIGTERM, then kills after graceMs. The child is reaped either way, and pid becomes -1,
// so a second call does nothing.
void endChild(int& pid, int graceMs) {
	if (pid <= 0) return;
	::kill(pid, SIGTERM);
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
	int status = 0;
	while (::waitpid(pid, &status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() >= deadline) {
			::kill(pid, SIGKILL);
			::waitpid(pid, &status, 0);
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	pid = -1;
}

}  // namespace

Simulator::~Simulator() {
	// The order matters: the reader's read() ends only when the write end of the pipe is gone, so
	// the child goes first, then the thread is joined, and output is closed last.
	if (pid > 0) endChild(pid, 5000);
	if (input >= 0) ::close(input);
	if (reader.joinable()) reader.join();
	if (output >= 0) ::close(output);
}

bool Simulator::start(const std::string& program, const std::vector<std::string>& arguments) {
	int toChild[2];
	int fromChild[2];
	if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return false;
	std::vector<std::string> command = {program};
	command.insert(command.end(), arguments.begin(), arguments.end());
	// The child's pipe ends are closed here after the spawn. If this process kept fromChild[1]
	// open, the reader would never see the end of the output.
	pid = spawn(command, toChild[0], fromChild[1]);
	::close(toChild[0]);
	::close(fromChild[1]);
	input = toChild[1];
	output = fromChild[0];
	reader = std::thread([this] { readLines(); });
	return pid > 0;
}

void Simulator::readLines() {
	std::string pending;
	char buffer[65536];
	for (;;) {
		ssize_t got = ::read(output, buffer, sizeof(buffer));
		if (got <= 0) break;
		pending.append(buffer, static_cast<size_t>(got));
		size_t end;
		while ((end = pending.find('\n')) != std::string::npos) {
			// With exceptions off, a line that is not JSON becomes a discarded value, which the
			// searches skip because it is not an object.
			Json line = Json::parse(pending.substr(0, end), nullptr, false);
			pending.erase(0, end + 1);
			std::lock_guard<std::mutex> lock(mutex);
			lines.push_back(line);
			arrived.notify_all();
		}
	}
	std::lock_guard<std::mutex> lock(mutex);
	ended = true;
	arrived.notify_all();
}

Json Simulator::request(Json request, int timeoutMs) {
	// The tag ties a reply to its request, so a late answer to an earlier request is not mistaken
	// for this one. The counter has no lock, so requests must come from one thread.
	int tag = nextTag++;
	request["tag"] = tag;
	std::string text = request.dump() + "\n";
	if (::write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return nullptr;
	std::unique_lock<std::mutex> lock(mutex);
	Json found;
	arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
		for (const Json& line : lines) {
			if (line.is_object() && line.contains("tag") && line["tag"] == tag) {
				found = line;
				return true;
			}
		}
		// Ends the wait early when no more lines can come; found is then still null.
		return ended;
	});
	return found;
}

Json Simulator::waitEvent(const std::string& event, const std::string& screen, int timeoutMs) {
	std::unique_lock<std::mutex> lock(mutex);
	Json found;
	arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
		for (const Json& line : lines) {
			if (line.is_object() && line.value("event", std::string()) == event &&
				(screen.empty() || line.value("screen", std::string()) == screen)) {
				found = line;
				return true;
			}
		}
		return ended;
	});
	return found;
}

int Simulator::stop(int timeoutMs) {
	if (pid <= 0) return -1;
	std::string text = "{\"do\":\"stop\"}\n";
	if (::write(input, text.data(), text.size()) < 0) {
		// The simulator is gone already; waitpid below tells how it ended.
	}
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	int status = 0;
	while (::waitpid(pid, &status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() >= deadline) {
			::kill(pid, SIGKILL);
			::waitpid(pid, &status, 0);
			pid = -1;
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	pid = -1;
	// A simulator ended by a signal has no exit code and gives -1.
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Json wallCommand(const std::string& screen, int number, const Json& body, const std::string& paneId) {
	Json request = {{"do", "command"}, {"screen", screen}, {"command", number}};
	if (!body.is_null()) request["body"] = body;
	if (!paneId.empty()) request["id"] = paneId;
	return request;
}

namespace {

// Other tests' windows on the shared display can go between the listing and the
// questions about them; Xlib's default handler would end the test program.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<XWindow> viewableWindows() {
	std::vector<XWindow> windows;
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) return windows;
	XErrorHandler previous = XSetErrorHandler(ignoreXError);
	// True means that the atom is only looked up. If it does not exist, the windows keep pid 0.
	Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
	Window root = DefaultRootWindow(display);
	Window rootReturn = 0;
	Window parent = 0;
	Window* children = nullptr;
	unsigned count = 0;
	if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0) {
		for (unsigned i = 0; i < count; ++i) {
			XWindowAttributes attributes;
			if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
			XWindow window;
			window.x = attributes.x;
			window.y = attributes.y;
			window.width = attributes.width;
			window.height = attributes.height;
			if (pidAtom != None) {
				Atom type = None;
				int format = 0;
				unsigned long items = 0;
				unsigned long after = 0;
				unsigned char* data = nullptr;
				if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
									   &after, &data) == Success &&
					data != nullptr) {
					// Xlib hands out format 32 items as unsigned long, which is 8 bytes on 64-bit
					// Linux, so the cast must not be to a 32-bit type.
					if (items == 1 && format == 32) window.pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
					XFree(data);
				}
			}
			windows.push_back(window);
		}
		if (children != nullptr) XFree(children);
	}
	// Collects errors still under way while they are being ignored, before the old handler
	// returns.
	XSync(display, False);
	XSetErrorHandler(previous);
	XCloseDisplay(display);
	return windows;
}

std::string readFile(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	std::ostringstream text;
	text << file.rdbuf();
	return text.str();
}

bool waitForText(const std::string& path, const std::string& text, int timeoutMs) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	// A file that does not exist yet reads as empty, so the wait can begin before the log is
	// created.
	while (readFile(path).find(text) == std::string::npos) {
		if (std::chrono::steady_clock::now() >= deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return true;
}

}  // namespace E2E
