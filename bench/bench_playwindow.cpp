// Play-window container under an X server with Mesa's software OpenGL: the CPU
// time that 16 repainting live panes cost per second, and one save and one
// restore of a 64-pane client view. Starts its own headless X display (through
// the test fixture's scripts) when DISPLAY is not set.
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

// Measures a play-window container by running a real Qt event loop against an X display. main
// first secures the display, then creates the QApplication, then runs the benchmarks; this order
// matters because Qt reads the display settings when the application object is built. The repaint
// benchmarks let the loop run for a second per iteration and compare CPU time and paint counts
// before and after it. The save and restore benchmarks time direct calls on a container that is
// never shown.
extern char** environ;

using namespace Zelmora::Protocol;

namespace {

// Found from the source path as compiled: "bench/bench_playwindow.cpp" gives
// "bench/../tests/fixtures/xdisplay/". A relative path therefore depends on the working directory.
std::string scriptDir() {
	std::string source = __FILE__;
	return source.substr(0, source.find_last_of('/')) + "/../tests/fixtures/xdisplay/";
}

// Waits for the script and gives its exit code, or -1 when it could not be spawned or did not exit
// normally.
int runScript(const std::string& script, const std::string& state) {
	std::vector<char*> argv = {const_cast<char*>(script.c_str()), const_cast<char*>(state.c_str()), nullptr};
	pid_t pid = 0;
	if (posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X display of our own for the run, when none is given.
class OwnDisplay {
public:
	bool start() {
		// With an inherited display, state stays empty and serverPid 0, so the destructor stops
		// nothing and no server time is reported.
		if (getenv("DISPLAY") != nullptr) return true;
		char dir[] = "/tmp/bench_playwindow.XXXXXX";
		if (mkdtemp(dir) == nullptr) return false;
		// Set before the script runs, so the destructor also cleans up after a failed start.
		state = dir;
		if (runScript(scriptDir() + "start-x-display.sh", state) != 0) return false;
		std::string display;
		std::ifstream(state + "/display") >> display;
		std::ifstream(state + "/xvfb.pid") >> serverPid;
		setenv("DISPLAY", display.c_str(), 1);
		setenv("XAUTHORITY", (state + "/xauthority").c_str(), 1);
		setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
		setenv("QT_QPA_PLATFORM", "xcb", 1);
		return true;
	}
	~OwnDisplay() {
		if (state.empty()) return;
		runScript(scriptDir() + "stop-x-display.sh", state);
		// rmdir removes only an empty directory, so it has to follow the stop script.
		rmdir(state.c_str());
	}
	// CPU time of the X server in ms, when it is ours; -1 otherwise.
	static double serverCpuMs() {
		if (serverPid <= 0) return -1;
		std::ifstream stat("/proc/" + std::to_string(serverPid) + "/stat");
		std::string field;
		unsigned long long utime = 0, stime = 0;
		// Fields 14 and 15 of the stat file are user and system time in clock ticks; 250 ticks at
		// 100 per second make 2500 ms. Splitting at blanks relies on a process name without
		// blanks.
		for (int i = 1; i <= 15 && stat >> field; ++i) {
			if (i == 14) utime = std::stoull(field);
			if (i == 15) stime = std::stoull(field);
		}
		return (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
	}
	static long serverPid;

private:
	std::string state;
};
long OwnDisplay::serverPid = 0;

double processCpuMs() {
	// Covers all threads of this process, user and system time together; 1 s and 500000 us give
	// 1500 ms.
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The event loop sleeps between events, as the display process's does.
void runEventsFor(int ms) {
	QEventLoop loop;
	QTimer::singleShot(ms, &loop, &QEventLoop::quit);
	loop.exec();
}

// Lays the panes out in the smallest square grid that holds them: 16 panes give 4 columns, 17 give
// 5. Pane 5 of 16 lands in column 1, row 1, with the rectangle 100, 100, 200, 200.
ZLProtoClientViewInfo gridView(int panes) {
	ZLProtoClientViewInfo view;
	int columns = 1;
	while (columns * columns < panes) ++columns;
	for (int i = 0; i < panes; ++i) {
		ZLProtoClientViewNode node;
		node.paneId = "pane-" + std::to_string(i);
		node.node.source.type = ZLProtoLayoutNodeSourceType_Live;
		node.node.source.camera.cameraId.id = 1000 + i;
		node.node.rect.coord1 = (i % columns) * 100;
		node.node.rect.coord2 = (i / columns) * 100;
		node.node.rect.coord3 = node.node.rect.coord1 + 100;
		node.node.rect.coord4 = node.node.rect.coord2 + 100;
		view.detail.nodes.push_back(node);
	}
	// Reads the first node, so panes must be at least 1.
	view.tour.plan.sources = {view.detail.nodes[0].node.source};
	view.paging.sources = view.tour.plan.sources;
	return view;
}

std::unique_ptr<_PlayWindowContainer_OpenGL> shownContainer(int panes, bool playing) {
	std::unique_ptr<_PlayWindowContainer_OpenGL> c(new _PlayWindowContainer_OpenGL(nullptr, PlayWindowScreenType_Wall, 0x200B8D));
	c->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	c->setGeometry(0, 0, 1920, 1080);
	c->restoreLiveClientViewInfo(gridView(panes));
	// Stopped before the window is shown, so the warm-up second already runs in the state to be
	// measured.
	if (!playing) {
		for (PlayWindowPane* pane : c->getAllPlayWindow()) pane->player()->play(false);
	}
	c->show();
	runEventsFor(1000);  // first frames, shader and glyph caches
	return c;
}

// One iteration: one second of the event loop with the container on screen.
void repaintCost(benchmark::State& state, bool playing) {
	auto container = shownContainer(16, playing);
	double cpuMs = 0, serverMs = 0, wallMs = 0;
	unsigned long long painted = 0;
	for (auto _ : state) {
		double cpu0 = processCpuMs();
		double server0 = OwnDisplay::serverCpuMs();
		unsigned long long painted0 = container->paintedPaneCount();
		QElapsedTimer wall;
		wall.start();
		runEventsFor(1000);
		wallMs += wall.elapsed();
		cpuMs += processCpuMs() - cpu0;
		// Without a server of our own both readings are -1 and the difference is 0; the counter is
		// then left out below.
		serverMs += OwnDisplay::serverCpuMs() - server0;
		painted += container->paintedPaneCount() - painted0;
		state.SetIterationTime(wall.elapsed() / 1000.0);
	}
	// Scaled to one second of wall time: 500 ms of CPU over 2500 ms give 200.
	state.counters["cpu_ms_per_s"] = cpuMs * 1000.0 / wallMs;
	state.counters["panes_painted_per_s"] = painted * 1000.0 / wallMs;
	if (OwnDisplay::serverPid > 0) state.counters["xserver_cpu_ms_per_s"] = serverMs * 1000.0 / wallMs;
}

void BM_Repaint16LivePanes(benchmark::State& state) { repaintCost(state, true); }
void BM_Idle16StoppedPanes(benchmark::State& state) { repaintCost(state, false); }
// The iteration time is about a second by design, so the counters carry the result. The fixed
// count keeps each run at about five seconds.
BENCHMARK(BM_Repaint16LivePanes)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle16StoppedPanes)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Save64Panes(benchmark::State& state) {
	_PlayWindowContainer_OpenGL container(nullptr, PlayWindowScreenType_Wall, 0x200B8D);
	container.resize(1920, 1080);
	container.restoreLiveClientViewInfo(gridView(64));
	for (auto _ : state) {
		ZLProtoClientViewInfo saved = container.saveLiveClientViewInfo();
		benchmark::DoNotOptimize(saved.detail.nodes.data());
	}
}
BENCHMARK(BM_Save64Panes)->Unit(benchmark::kMicrosecond);

void BM_Restore64Panes(benchmark::State& state) {
	_PlayWindowContainer_OpenGL container(nullptr, PlayWindowScreenType_Wall, 0x200B8D);
	container.resize(1920, 1080);
	ZLProtoClientViewInfo view = gridView(64);
	for (auto _ : state) {
		// From the second iteration on, the container has already had this view restored, so the
		// time includes dealing with the earlier panes.
		QList<PlayWindowPane*> panes = container.restoreLiveClientViewInfo(view);
		benchmark::DoNotOptimize(panes.size());
	}
}
BENCHMARK(BM_Restore64Panes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
	// Declared before the QApplication and so destroyed after it: the X server outlives Qt's
	// connection to it.
	OwnDisplay display;
	if (!display.start()) {
		std::fprintf(stderr, "bench_playwindow: no X display could be started\n");
		return 1;
	}
	benchmark::Initialize(&argc, argv);
	// Qt gets its own argument list, so benchmark flags never reach it. QApplication keeps
	// references to both variables, which must outlive it.
	int qtArgc = 1;
	char name[] = "bench_playwindow";
	char* qtArgv[] = {name, nullptr};
	QApplication app(qtArgc, qtArgv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
