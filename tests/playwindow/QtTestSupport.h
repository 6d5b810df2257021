// One QApplication for a test executable, made before the first test and destroyed
// after the last, and polling waits that keep the event loop running.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

class QtApplicationEnvironment : public ::testing::Environment {
public:
	// platform: a Qt platform plugin to force ("offscreen"), or null for the one the
	// environment names (the X display fixture's launcher sets xcb).
	explicit QtApplicationEnvironment(const char* platform = nullptr) : platform(platform) {}

	void SetUp() override {
		if (platform != nullptr) qputenv("QT_QPA_PLATFORM", platform);
		app.reset(new QApplication(argc, argv));
	}
	void TearDown() override {
		pinGraphicsDrivers();
		app.reset();
	}

	// Mesa unloads its driver when the application closes its display; what the
	// driver's globals held then looks leaked to the leak checker. Keeping the
	// driver loaded until exit keeps those blocks reachable.
	static void pinGraphicsDrivers() {
		std::vector<std::string> drivers;
		dl_iterate_phdr(
			[](dl_phdr_info* info, size_t, void* list) {
				const char* name = info->dlpi_name;
				size_t length = name ? std::strlen(name) : 0;
				if (length > 8 && std::strstr(name, "/dri/") && std::strcmp(name + length - 7, "_dri.so") == 0)
					static_cast<std::vector<std::string>*>(list)->push_back(name);
				return 0;
			},
			&drivers);
		for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
	}

private:
	const char* platform;
	int argc = 1;
	char name[16] = "playwindowtest";
	char* argv[2] = {name, nullptr};
	std::unique_ptr<QApplication> app;
};

// Runs the event loop until done() holds or timeoutMs pass; the last value of done().
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
	QElapsedTimer clock;
	clock.start();
	while (!done()) {
		if (clock.elapsed() >= timeoutMs) return done();
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		QThread::msleep(2);
	}
	return true;
}

// Runs the event loop for durationMs, for checks that something does not happen.
inline void runEventsFor(int durationMs) {
	waitUntil([] { return false; }, durationMs);
}

// A translator that knows a few texts by context.
class FakeTranslator : public QTranslator {
public:
	std::map<std::string, QString> texts;  // "context|source" -> translation
	bool isEmpty() const override { return false; }
	QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
		auto found = texts.find(std::string(context) + "|" + source);
		return found == texts.end() ? QString() : found->second;
	}
};
