// What the in-process tray tests share: the Qt application (offscreen), running a
// pallet's message loop around a test body, and pumping events until something holds.
#pragma once

#include "Pallet.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

// No display here: the widgets run on Qt's offscreen platform.
inline void ensureApplication() {
	qputenv("QT_QPA_PLATFORM", "offscreen");
	static int argc = 1;
	static char name[] = "test_notifex_tray";
	static char* argv[] = {name, nullptr};
	static QApplication* application = new QApplication(argc, argv);
	(void)application;
}

// Handles events until done() holds or timeoutMs passed; done()'s last answer.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!done()) {
		if (std::chrono::steady_clock::now() >= deadline) return done();
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

// Runs pallet's message loop; body runs inside it once the window is up, then the loop ends.
inline bool runInLoop(Pallet& pallet, const std::function<void()>& body) {
	QTimer::singleShot(0, [&pallet, body]() {
		body();
		pallet.quit();
	});
	return pallet.messageLoop();
}
