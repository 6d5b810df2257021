// The process's one log writer: a bounded queue drained by a background thread into
// standard error and, once saving is on, a file per day. Never blocks a caller for
// long: when the queue is full a line is dropped and counted. Flushed at exit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "LogFile.h"

namespace Public {
namespace Plinth {

class LogWriter {
public:
	static const size_t queueCapacity = 10000;

	// Never destroyed, so that lines logged during static destruction still go out.
	static LogWriter& instance();

	void post(int level, int day, std::string text);
	// Saves lines of levels up to level into folder/name_YYYYMMDD.extension from now on.
	void startSaving(const std::string& folder, const std::string& name, int level, const std::string& extension);
	// The saving folder, empty when not saving.
	std::string savingFolder();
	// Writes everything queued and stops the thread (a later line starts it again).
	// endSaving also closes the file and ends saving.
	void stop(bool endSaving);

private:
	struct Entry {
		int level;
		int day;
		std::string text;
	};
	struct Settings {
		bool enabled = false;
		std::string folder;
		std::string name;
		std::string extension;
		int level = 6;
		uint64_t version = 0;
	};

	LogWriter() {}
	void run();
	bool startThreadLocked();
	// Writer-side output; called by the thread, or under mutex_ when no thread runs.
	void writeBatch(const std::deque<Entry>& batch, uint64_t dropped, const Settings& settings);
	void openFileFor(int day, const Settings& settings);
	static void stopAtExit();

	std::mutex mutex_;
	std::condition_variable wake_;
	std::condition_variable stopped_;
	std::deque<Entry> queue_;
	uint64_t dropped_ = 0;
	Settings settings_;
	std::thread thread_;
	bool threadRunning_ = false;
	bool stopRequested_ = false;
	bool stopInProgress_ = false;
	bool exiting_ = false;
	bool atExitRegistered_ = false;
	int ownerProcess_ = 0;

	// Owned by whoever writes (see writeBatch).
	LogFile file_;
	int fileDay_ = 0;
	uint64_t fileVersion_ = 0;
	std::string failedPath_;
};

}  // namespace Plinth
}  // namespace Public
