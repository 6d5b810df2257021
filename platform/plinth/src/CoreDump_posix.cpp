/*
 * Writes a crash report when one of the fatal signals arrives, then lets that signal end the
 * process. audoCoreDump does the setup in ordinary context: it fills the static buffers, the zone
 * offset and the callback object, and installs the handler last, so the handler finds its data
 * ready. onFatalSignal lets one thread report, arms an alarm as a time limit, builds its text in
 * fixed-size Text buffers, writes it to a new file or to stderr, runs the callback and dies by the
 * same signal. FlagFile keeps its path in a fixed array, so creating the file needs no allocation.
 */
#include "Plinth/CoreDump.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "RuntimeFolder_p.h"

namespace Public {
namespace Plinth {

namespace {

// A signal added here also needs a case in signalName, or its report shows only the word "signal".
const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const size_t alternateStackBytes = 256 * 1024;
const int maxFrames = 64;

// Everything the handler reads is prepared beforehand: it may only make
// async-signal-safe calls, so it neither allocates nor looks up the time zone.
char dumpFolder[4096];
// Filled by audoCoreDump with separators and control characters already replaced, so the handler
// can append it to the path as it stands.
char dumpPrefix[256];
// Seconds east of UTC, as in force when audoCoreDump ran; the handler adds it to the clock instead
// of asking the C library.
std::atomic<long> zoneOffsetSeconds{0};
// Kernel id of the thread that writes the report, 0 while there is none. It is not reset, because
// the process ends after the report.
std::atomic<long> reportingThread{0};
alignas(16) char alternateStack[alternateStackBytes];
// There is one spare stack and sigaltstack works per thread, so the first thread to claim it keeps
// it.
std::atomic<bool> alternateStackInUse{false};
// Serialises setup and callback registration. The handler does not take it, since the interrupted
// thread might be holding it.
std::mutex setupMutex;

// The object is never deleted, so a crash during static destruction still finds a live callback.
CoreDump::DumpCallback& dumpCallback() {
	static CoreDump::DumpCallback* callback = new CoreDump::DumpCallback;
	return *callback;
}

// Builds a string in a fixed array inside the object, which makes it usable in the handler. Text
// that does not fit is cut off, and the result stays terminated.
class Text {
public:
	void add(const char* text) {
		while (*text != '\0' && length_ < sizeof(bytes_) - 1) bytes_[length_++] = *text++;
		bytes_[length_] = '\0';
	}
	// Digits come out lowest first and are then reversed. addNumber(5, 2) collects "5", pads it to
	// "50" and appends "05".
	void addNumber(unsigned long long number, int minDigits = 1) {
		char digits[24];
		int count = 0;
		do {
			digits[count++] = static_cast<char>('0' + number % 10);
			number /= 10;
		} while (number != 0 && count < 24);
		while (count < minDigits && count < 24) digits[count++] = '0';
		char reversed[25];
		for (int i = 0; i < count; ++i) reversed[i] = digits[count - 1 - i];
		reversed[count] = '\0';
		add(reversed);
	}
	// Leading zero digits are skipped, but the last digit is always written, so 0 gives "0x0" and
	// 31 gives "0x1f".
	void addHex(uintptr_t number) {
		static const char hexDigits[] = "0123456789abcdef";
		char digits[2 + 2 * sizeof(uintptr_t) + 1];
		int count = 0;
		digits[count++] = '0';
		digits[count++] = 'x';
		bool started = false;
		for (int shift = static_cast<int>(sizeof(uintptr_t) * 8) - 4; shift >= 0; shift -= 4) {
			unsigned digit = (number >> shift) & 0x0f;
			if (digit != 0 || started || shift == 0) {
				digits[count++] = hexDigits[digit];
				started = true;
			}
		}
		digits[count] = '\0';
		add(digits);
	}
	const char* text() const { return bytes_; }
	size_t length() const { return length_; }

private:
	char bytes_[4608] = {};
	size_t length_ = 0;
};

// Carries on after a partial write and gives up on an error, as the handler has nobody to report
// it to.
void writeText(int fd, const Text& text) {
	size_t done = 0;
	while (done < text.length()) {
		ssize_t written = ::write(fd, text.text() + done, text.length() - done);
		if (written <= 0) return;
		done += static_cast<size_t>(written);
	}
}

const char* signalName(int signalNumber) {
	switch (signalNumber) {
		case SIGSEGV: return "SIGSEGV";
		case SIGBUS: return "SIGBUS";
		case SIGFPE: return "SIGFPE";
		case SIGILL: return "SIGILL";
		case SIGABRT: return "SIGABRT";
		default: return "signal";
	}
}

struct Civil {
	long long year;
	unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a Gregorian date, without the C library.
Civil civilTime(long long seconds) {
	// Division rounds toward zero, so times before 1970 leave a negative rest. For -1 the
	// correction below gives day -1 and second 86399, which is 1969-12-31 23:59:59.
	long long days = seconds / 86400;
	long long rest = seconds % 86400;
	if (rest < 0) {
		rest += 86400;
		days -= 1;
	}
	// Counts days from 1 March of year 0. With years starting in March the leap day comes last and
	// does not shift the other months.
	long long z = days + 719468;
	// An era is 400 years or 146097 days, after which the calendar repeats. The subtraction makes
	// the division round down for negative days.
	long long era = (z >= 0 ? z : z - 146096) / 146097;
	long long dayOfEra = z - era * 146097;
	long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
	long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
	// Month 0 is March. Day 0 of 1970 has dayOfYear 306, so monthIndex is 10, the day is 306 - 306
	// + 1 = 1 and the month is January.
	long long monthIndex = (5 * dayOfYear + 2) / 153;
	Civil civil;
	civil.day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
	civil.month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
	// January and February belong to the March-based year before, hence the added 1.
	civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
	civil.hour = static_cast<unsigned>(rest / 3600);
	civil.minute = static_cast<unsigned>(rest % 3600 / 60);
	civil.second = static_cast<unsigned>(rest % 60);
	return civil;
}

// The default action has to be back in place before the raise, or the signal would enter
// onFatalSignal again instead of ending the process.
void dieBySignal(int signalNumber) {
	struct sigaction action {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	::sigaction(signalNumber, &action, nullptr);
	// Pending until the handler returns (the signal is blocked in it); a fault
	// simply happens again, now with the default action.
	::raise(signalNumber);
}

// Whatever the report and the callback run into, the process ends: by SIGALRM's
// default action, on whichever thread takes it.
void armReportAlarm() {
	// The program may have ignored or handled SIGALRM; either would let a stuck report hang for
	// good.
	struct sigaction action {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	::sigaction(SIGALRM, &action, nullptr);
	// The crashing thread may have SIGALRM blocked, so it is unblocked here to leave at least one
	// thread that can take it.
	sigset_t alarmOnly;
	sigemptyset(&alarmOnly);
	sigaddset(&alarmOnly, SIGALRM);
	::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
	::alarm(CoreDump::crashReportSeconds);
}

void onFatalSignal(int signalNumber, siginfo_t* info, void*) {
	long self = ::syscall(SYS_gettid);
	long expected = 0;
	// A failed exchange puts the owner's id into expected, which tells a second signal on the
	// reporting thread from one on another thread.
	if (!reportingThread.compare_exchange_strong(expected, self)) {
		// The report itself crashed: give up on it.
		if (expected == self) {
			dieBySignal(signalNumber);
			return;
		}
		// Another thread writes the report and ends the process (or the alarm does).
		for (;;) ::pause();
	}
	armReportAlarm();

	timespec now{};
	::clock_gettime(CLOCK_REALTIME, &now);
	// Adding the offset before the conversion makes the stamp local time, in the form
	// 19700101_000000.
	Civil civil = civilTime(static_cast<long long>(now.tv_sec) + zoneOffsetSeconds.load());
	Text stamp;
	stamp.addNumber(static_cast<unsigned long long>(civil.year), 4);
	stamp.addNumber(civil.month, 2);
	stamp.addNumber(civil.day, 2);
	stamp.add("_");
	stamp.addNumber(civil.hour, 2);
	stamp.addNumber(civil.minute, 2);
	stamp.addNumber(civil.second, 2);

	Text path;
	path.add(dumpFolder);
	path.add("/");
	path.add(dumpPrefix);
	path.add(stamp.text());
	path.add("_");
	path.addNumber(static_cast<unsigned long long>(::getpid()));
	path.add(".crash");

	// Built before the file is opened, so the same text can go to stderr if the open fails.
	Text report;
	report.add("crash report\nsignal: ");
	report.addNumber(static_cast<unsigned long long>(signalNumber));
	report.add(" ");
	report.add(signalName(signalNumber));
	report.add("\ncode: ");
	report.addNumber(static_cast<unsigned long long>(info != nullptr ? info->si_code : 0));
	report.add("\naddress: ");
	report.addHex(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr));
	report.add("\nprocess: ");
	report.addNumber(static_cast<unsigned long long>(::getpid()));
	report.add("\nthread: ");
	report.addNumber(static_cast<unsigned long long>(self));
	report.add("\ntime: ");
	report.add(stamp.text());
	report.add("\nbacktrace:\n");

	void* frames[maxFrames];
	int frameCount = ::backtrace(frames, maxFrames);
	// O_EXCL refuses an existing name, so an earlier report is not overwritten and a link planted
	// under that name is not followed.
	int fd = ::open(path.text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
	Text note;
	note.add("fatal signal ");
	note.add(signalName(signalNumber));
	if (fd >= 0) {
		writeText(fd, report);
		::backtrace_symbols_fd(frames, frameCount, fd);
		Text end;
		end.add("end of report\n");
		writeText(fd, end);
		::close(fd);
		note.add(", crash report ");
		note.add(path.text());
		note.add("\n");
		writeText(STDERR_FILENO, note);
	} else {
		note.add(", cannot write the crash report ");
		note.add(path.text());
		note.add("\n");
		writeText(STDERR_FILENO, note);
		writeText(STDERR_FILENO, report);
		::backtrace_symbols_fd(frames, frameCount, STDERR_FILENO);
	}

	// Runs after the report is written out, so trouble in the callback cannot cost the report. The
	// alarm is still running and limits its time too.
	dumpCallback()();
	dieBySignal(signalNumber);
}

// The size includes the terminator: a 256-byte target takes at most 255 characters. Longer text is
// refused, not cut, and leaves the target unchanged.
bool copyInto(char* target, size_t size, const std::string& text) {
	if (text.size() >= size) return false;
	std::memcpy(target, text.c_str(), text.size() + 1);
	return true;
}

}  // namespace

// Returns false, with the signal handlers left as they were, if the folder cannot be made or a
// text is too long for its buffer.
bool CoreDump::audoCoreDump(const std::string& directory, const std::string& namePrefix) {
	std::lock_guard<std::mutex> lock(setupMutex);
	std::string folder = directory.empty() ? std::string(".") : directory;
	while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
	if (!makeFolderTree(folder, false)) return false;
	std::string prefix = namePrefix;
	for (char& c : prefix) {
		// A slash would turn the prefix into a folder: "a/b" becomes "a_b". The cast keeps bytes
		// of 0x80 and above, as in UTF-8 names, from counting as negative and being replaced.
		if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
	}
	if (!copyInto(dumpFolder, sizeof(dumpFolder), folder) || !copyInto(dumpPrefix, sizeof(dumpPrefix), prefix))
		return false;

	std::time_t now = std::time(nullptr);
	std::tm local{};
	::localtime_r(&now, &local);
	zoneOffsetSeconds.store(local.tm_gmtoff);
	// Creates the callback object now, because its first use allocates and must not happen in the
	// handler.
	dumpCallback();
	// The first backtrace loads the unwinder, which allocates: not in the handler.
	void* warmUp[2];
	::backtrace(warmUp, 2);

	// A stack overflow leaves no stack for the handler; give this thread a spare one.
	stack_t current{};
	// An alternate stack that this thread already has is left alone. The exchange comes last, so
	// the spare one is claimed only when it will be used.
	if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0 &&
		!alternateStackInUse.exchange(true)) {
		stack_t spare{};
		spare.ss_sp = alternateStack;
		spare.ss_size = alternateStackBytes;
		::sigaltstack(&spare, nullptr);
	}

	struct sigaction action {};
	action.sa_sigaction = &onFatalSignal;
	sigemptyset(&action.sa_mask);
	// Keeps the other fatal signals blocked on this thread while the handler runs.
	for (int signalNumber : fatalSignals) sigaddset(&action.sa_mask, signalNumber);
	// SA_SIGINFO supplies the fault address and code; SA_ONSTACK moves the handler to the
	// alternate stack where the thread has one.
	action.sa_flags = SA_SIGINFO | SA_ONSTACK;
	for (int signalNumber : fatalSignals) ::sigaction(signalNumber, &action, nullptr);
	return true;
}

// A path that does not fit is stored as empty, which makes create() return false.
CoreDump::FlagFile::FlagFile(const std::string& path) {
	if (!copyInto(path_, sizeof(path_), path)) path_[0] = '\0';
}

// Uses only open and close, which are async-signal-safe. An existing file is emptied and counts as
// success; a symbolic link as the last path component fails.
bool CoreDump::FlagFile::create() const {
	if (path_[0] == '\0') return false;
	int fd = ::open(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0) return false;
	::close(fd);
	return true;
}

// Replaces the earlier callback and works before or after audoCoreDump, since the handler looks it
// up at the time of the crash. The callback runs inside the signal handler and is bound by the
// same async-signal-safe limits.
void CoreDump::registerDumpCallback(const DumpCallback& callback) {
	std::lock_guard<std::mutex> lock(setupMutex);
	dumpCallback() = callback;
}

}  // namespace Plinth
}  // namespace Public
