/*
 * Collects log lines from many threads in a queue, which one background thread writes in batches
 * to standard error and, while saving is on, to a file per day. The thread starts with the first
 * post and can start again after a stop. mutex_ guards queue, settings and flags; run releases it
 * while writing, so posting does not wait for the disk. file_ and the fields about it belong to
 * the running thread, or to the holder of mutex_ when this process has none.
 */
#include "LogWriter.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "LogFormat_p.h"

namespace Public {
namespace Plinth {

LogWriter& LogWriter::instance() {
	// Never deleted, so static destructors that still log late in the exit find a live object.
	static LogWriter* writer = new LogWriter;
	return *writer;
}

void LogWriter::post(int level, int day, std::string text) {
	std::lock_guard<std::mutex> lock(mutex_);
	// A child forked without exec has no writer thread; it writes directly.
	bool forkedAway = threadRunning_ && ownerProcess_ != LogFile::processId();
	// If the thread cannot be started, threadRunning_ stays false: this line is written directly
	// below, and the next post tries again.
	if (!threadRunning_ && !exiting_ && !forkedAway) startThreadLocked();
	if (!threadRunning_ || forkedAway) {
		std::deque<Entry> single;
		single.push_back(Entry{level, day, std::move(text)});
		writeBatch(single, 0, settings_);
		return;
	}
	// A full queue drops the new line rather than block the caller or grow without bound; the
	// count is reported with the next batch.
	if (queue_.size() >= queueCapacity) {
		++dropped_;
		return;
	}
	queue_.push_back(Entry{level, day, std::move(text)});
	// Only the step from empty to one line needs a wake-up: a thread busy with a batch checks the
	// queue again before it sleeps.
	if (queue_.size() == 1) wake_.notify_one();
}

bool LogWriter::startThreadLocked() {
	try {
		thread_ = std::thread(&LogWriter::run, this);
	} catch (const std::system_error&) {
		return false;
	}
	threadRunning_ = true;
	ownerProcess_ = LogFile::processId();
	if (!atExitRegistered_) {
		atExitRegistered_ = true;
		std::atexit(&LogWriter::stopAtExit);
	}
	return true;
}

void LogWriter::run() {
	LogFile::prepareWriterThread();
	std::unique_lock<std::mutex> lock(mutex_);
	for (;;) {
		wake_.wait(lock, [this] { return !queue_.empty() || stopRequested_; });
		// The test is on the queue, not on stopRequested_, so a stop still gets the waiting lines
		// written before the thread ends.
		if (queue_.empty()) break;
		std::deque<Entry> batch;
		batch.swap(queue_);
		uint64_t dropped = dropped_;
		dropped_ = 0;
		// A copy, because startSaving may change the settings while the batch is written without
		// the lock.
		Settings settings = settings_;
		lock.unlock();
		writeBatch(batch, dropped, settings);
		lock.lock();
	}
}

void LogWriter::stop(bool endSaving) {
	std::unique_lock<std::mutex> lock(mutex_);
	// A thread can be joined only once, so a second caller waits here until the first stop is
	// done.
	stopped_.wait(lock, [this] { return !stopInProgress_; });
	if (threadRunning_ && ownerProcess_ == LogFile::processId()) {
		stopInProgress_ = true;
		stopRequested_ = true;
		wake_.notify_one();
		// run needs the mutex to see the request and finish; joining with it held would deadlock.
		lock.unlock();
		thread_.join();
		lock.lock();
		threadRunning_ = false;
		stopRequested_ = false;
		stopInProgress_ = false;
		// Lines queued after the thread's last look.
		if (!queue_.empty() || dropped_ != 0) {
			std::deque<Entry> rest;
			rest.swap(queue_);
			writeBatch(rest, dropped_, settings_);
			dropped_ = 0;
		}
		stopped_.notify_all();
	}
	if (endSaving && !threadRunning_) {
		settings_.enabled = false;
		++settings_.version;
		file_.close();
	}
}

void LogWriter::stopAtExit() {
	LogWriter& writer = instance();
	// Saving stays on, so lines posted later in the exit still reach the file; exiting_ then keeps
	// post from starting another thread.
	writer.stop(false);
	std::lock_guard<std::mutex> lock(writer.mutex_);
	writer.exiting_ = true;
}

void LogWriter::startSaving(const std::string& folder, const std::string& name, int level,
							const std::string& extension) {
	std::lock_guard<std::mutex> lock(mutex_);
	settings_.enabled = true;
	settings_.folder = folder;
	settings_.name = name;
	settings_.extension = extension;
	settings_.level = level;
	// The new version makes writeBatch call openFileFor at the next line to be saved, even on the
	// same day.
	++settings_.version;
}

std::string LogWriter::savingFolder() {
	std::lock_guard<std::mutex> lock(mutex_);
	return settings_.enabled ? settings_.folder : std::string();
}

void LogWriter::writeBatch(const std::deque<Entry>& batch, uint64_t dropped, const Settings& settings) {
	std::string dropNote;
	if (dropped != 0) {
		dropNote = formatLogLine(3, "Plinth", "LogWriter", 0,
								 std::to_string(dropped) + " log lines dropped: the log queue was full")
					   .text;
	}
	std::string toStandardError;
	for (const Entry& entry : batch) toStandardError += entry.text;
	toStandardError += dropNote;
	LogFile::writeStandardError(toStandardError);

	if (!settings.enabled) {
		if (file_.isOpen()) file_.close();
		return;
	}
	std::string toFile;
	bool retried = false;
	for (const Entry& entry : batch) {
		// A higher number is less important: with settings.level 2, a level 3 line goes to
		// standard error only.
		if (entry.level > settings.level) continue;
		// A file that is not open gets one new try per batch, so an unusable folder does not cost
		// an open for each line.
		bool retry = !file_.isOpen() && !retried;
		if (retry || entry.day != fileDay_ || fileVersion_ != settings.version) {
			retried = retried || retry;
			// The text gathered so far belongs to the file still open, such as yesterday's, and
			// must go there before the switch.
			if (file_.isOpen() && !toFile.empty()) file_.write(toFile);
			toFile.clear();
			openFileFor(entry.day, settings);
		}
		toFile += entry.text;
	}
	toFile += dropNote;
	if (file_.isOpen() && !toFile.empty()) file_.write(toFile);
}

void LogWriter::openFileFor(int day, const Settings& settings) {
	char date[16];
	std::snprintf(date, sizeof(date), "%08d", day);
	std::string path = settings.folder + "/" + settings.name + "_" + date + "." + settings.extension;
	fileDay_ = day;
	fileVersion_ = settings.version;
	// Changed settings that lead to the same path, such as a new level, keep the file open.
	if (file_.isOpen() && file_.path() == path) return;
	std::string error;
	if (file_.open(path, error)) {
		failedPath_.clear();
		return;
	}
	// The same path is reported once, not with each batch, until an open succeeds or another path
	// fails.
	if (path != failedPath_) {
		failedPath_ = path;
		LogFile::writeStandardError(
			formatLogLine(2, "Plinth", "LogWriter", 0, "cannot open log file " + path + ": " + error).text);
	}
}

}  // namespace Plinth
}  // namespace Public
