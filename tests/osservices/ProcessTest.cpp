/*
 * Runs real child processes to check how Process starts, watches, ends and finds them, and how
 * Host tells which process owns a TCP port. Most tests start the helper program with a mode as its
 * first argument; the child answers through its exit code or through a file that the test then
 * reads. runHelper suits children that end by themselves, startHelper those that a test has to
 * hold, signal or release. Environment, standard input, signal state and current folder are
 * inherited, so tests set them before a start and restore or clear them afterwards.
 */
#include "Plinth/Process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ZlTestSupport/Wait.h"
#include "Plinth/File.h"
#include "Plinth/Host.h"
#include "ZlTestSupport/TempDir.h"

using Public::Plinth::File;
using Public::Plinth::Host;
using Public::Plinth::Process;

namespace {

const std::string helper = ZL_PROCESS_HELPER;
// Must equal the file name behind ZL_PROCESS_HELPER: tests look the running child up under this
// name, and one starts it as "./" plus this name from the folder File reports for the test
// program.
const std::string helperName = "osservices_helper";

// Starts the helper by its given path, without a search. The pointer is empty when the start
// fails, so callers check it first. Dropping the pointer does not end the child; a test that
// starts "forever" has to kill it.
std::shared_ptr<Process> startHelper(const std::vector<std::string>& arguments, const Process::Options* options = nullptr,
									 bool detachInput = false) {
	return Process::createProcess(helper, arguments, detachInput, false, options);
}

// Exit code of a helper run to its end; -2 when it did not start or end in time.
int runHelper(const std::vector<std::string>& arguments, const Process::Options* options = nullptr,
			  bool detachInput = false) {
	// The -2 cannot be mistaken for an answer of the child, since exit codes run from 0 to 255 and
	// a death by signal is reported as 128 plus the signal.
	std::shared_ptr<Process> child = startHelper(arguments, options, detachInput);
	if (!child) return -2;
	int code = -2;
	if (!child->waitExit(10000, &code)) {
		// A hanging child has to be killed here, because releasing the object on return would
		// leave it running.
		Process::killByPid(child->pid());
		return -2;
	}
	return code;
}

// True once /proc no longer lists the process: it ended and was reaped.
bool isGone(int pid) { return !File::access("/proc/" + std::to_string(pid), 0); }

// Reads the parent id from /proc/<pid>/stat, which looks like "42 (name) S 7 ...". The name may
// itself hold blanks and brackets, so reading starts after the last ')': skipping two characters
// leaves "S 7 ...", giving state S and parent 7. The result is -1 when the process has gone.
int parentOf(int pid) {
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	size_t close = stat.rfind(')');
	if (close == std::string::npos) return -1;
	std::istringstream rest(stat.substr(close + 2));
	char state;
	int parent = -1;
	rest >> state >> parent;
	return parent;
}

// Signals through a process descriptor rather than an id. Signal 0 delivers nothing and just tells
// whether the process can still be signalled; the result is 0 on success and -1 on failure.
int signalThrough(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

bool contains(const std::vector<int>& ids, int pid) { return std::find(ids.begin(), ids.end(), pid) != ids.end(); }

// Reads the number a helper reported into a file, once the file is there.
int reportedNumber(const std::string& path) {
	// Callers demand a result above 0, so a file that does not appear in time fails their test.
	// The wait is for the name alone: the number has to be in the file by the time the name shows
	// up.
	int value = -1;
	ZlTest::waitUntil([&] { return File::access(path, 0); }, 5000);
	std::istringstream(File::load(path).toStdString()) >> value;
	return value;
}

TEST(Process, ReportsExitCodeOnceEnded) {
	std::shared_ptr<Process> child = startHelper({"exit", "3"});
	ASSERT_TRUE(child);
	EXPECT_GT(child->pid(), 0);
	// No child can end with -5, so a wait that returned true without filling in the code would be
	// noticed.
	int code = -5;
	ASSERT_TRUE(child->waitExit(10000, &code));
	EXPECT_EQ(code, 3);
	EXPECT_FALSE(child->isRunning());
	// Asking again gives the same answer.
	code = -5;
	// A timeout of 0 asks without waiting. The child is long reaped by now, so the code has to
	// come from what the object remembered.
	EXPECT_TRUE(child->waitExit(0, &code));
	EXPECT_EQ(code, 3);
}

TEST(Process, RunningStateFollowsTheChild) {
	std::shared_ptr<Process> child = startHelper({"forever"});
	ASSERT_TRUE(child);
	EXPECT_TRUE(child->isRunning());
	// Running out of time is a plain false and leaves the child alone, as the next check confirms.
	EXPECT_FALSE(child->waitExit(20));
	EXPECT_TRUE(Process::existByPid(child->pid()));

	EXPECT_TRUE(Process::killByPid(child->pid()));
	int code = 0;
	ASSERT_TRUE(child->waitExit(10000, &code));
	// A death by signal is reported the way a shell does it: SIGKILL is 9, so the code is 137.
	EXPECT_EQ(code, 128 + SIGKILL);
	EXPECT_FALSE(child->isRunning());
	// Checked at once, without waitUntil: the id must count as gone as soon as waitExit has
	// reported the end.
	EXPECT_FALSE(Process::existByPid(child->pid()));
}

// Covers both ways of not waiting: an object that is kept but not asked, and one released while
// its child still sleeps. Reaping may therefore depend neither on a call nor on a living object.
TEST(Process, EndedChildIsReapedWithoutAnyWait) {
	std::shared_ptr<Process> kept = startHelper({"exit", "0"});
	ASSERT_TRUE(kept);
	EXPECT_TRUE(ZlTest::waitUntil([&] { return isGone(kept->pid()); }, 5000)) << "zombie left behind";

	std::shared_ptr<Process> released = startHelper({"sleep", "50"});
	ASSERT_TRUE(released);
	// The id has to be copied before reset, as there is no object left to ask afterwards.
	int pid = released->pid();
	released.reset();
	EXPECT_TRUE(ZlTest::waitUntil([&] { return isGone(pid); }, 5000)) << "zombie left behind";
}

TEST(Process, HandleStaysValidAfterRelease) {
	std::shared_ptr<Process> child = startHelper({"forever"});
	ASSERT_TRUE(child);
	int pid = child->pid();
	// The duplicate belongs to the caller: it outlives the Process object and is closed at the end
	// of this test.
	int handle = child->duplicateHandle();
	ASSERT_GE(handle, 0);
	child.reset();

	EXPECT_EQ(signalThrough(handle, 0), 0) << "releasing the object must not end the child";
	EXPECT_EQ(signalThrough(handle, SIGKILL), 0);
	// A process descriptor becomes readable when its process ends, so poll serves as the wait now
	// that the object is gone.
	struct pollfd entry = {handle, POLLIN, 0};
	EXPECT_EQ(::poll(&entry, 1, 10000), 1);
	EXPECT_TRUE(ZlTest::waitUntil([&] { return isGone(pid); }, 5000));
	// The descriptor stands for that one process and not for its number, so once the child is
	// reaped the signal fails, even if the id were in use again.
	EXPECT_EQ(signalThrough(handle, 0), -1);
	::close(handle);
}

// The list form hands over each element as one argument, with no splitting or unquoting. The
// expected text starts at "/ui" because the mode and the output path come first and are not
// written; the blank line is the empty argument.
TEST(Process, ArgumentListArrivesUnchanged) {
	ZlTest::TempDir folder{"osservices"};
	std::string out = folder.file("args");
	std::vector<std::string> arguments = {"args", out, "/ui", "screen \"7\" with blanks", "", "recover", "caf\xC3\xA9"};
	ASSERT_EQ(runHelper(arguments), 0);
	EXPECT_EQ(File::load(out).toStdString(), "/ui\nscreen \"7\" with blanks\n\nrecover\ncaf\xC3\xA9\n");
}

struct TextCase {
	std::string name;
	std::string text;
	std::string lines;  // the arguments as the child got them, one per line
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ArgumentText : public ::testing::TestWithParam<TextCase> {};

// Uses the overload that takes all arguments as one text. The output path goes through the same
// splitting as the case's text, so the temporary folder's path must hold no blanks or quotes.
TEST_P(ArgumentText, SplitsAtBlanksOutsideQuotes) {
	const TextCase& c = GetParam();
	ZlTest::TempDir folder{"osservices"};
	std::string out = folder.file("args");
	std::shared_ptr<Process> child = Process::createProcess(helper, "args " + out + " " + c.text, false, false);
	ASSERT_TRUE(child);
	int code = -1;
	ASSERT_TRUE(child->waitExit(10000, &code));
	ASSERT_EQ(code, 0);
	EXPECT_EQ(File::load(out).toStdString(), c.lines);
}

// C++ escaping hides one level here: EscapedQuote is really say \"hi\", where the backslash turns
// each quote into an ordinary character. Unescaped quotes group without ending a word, so a"b c"d
// arrives as the single argument ab cd, and "" still makes an empty one. In NoShell the text is
// cut at its two blanks into three arguments, and neither the variable, the backquotes nor the
// redirection has an effect.
const TextCase textCases[] = {
	{"Nothing", "", ""},
	{"Words", "a b", "a\nb\n"},
	{"ManyBlanks", "  a \t  b  ", "a\nb\n"},
	{"Quoted", "\"a b\" c", "a b\nc\n"},
	{"EscapedQuote", "say \\\"hi\\\"", "say\n\"hi\"\n"},
	{"EmptyQuoted", "\"\" x", "\nx\n"},
	{"QuoteInsideWord", "a\"b c\"d", "ab cd\n"},
	{"NoShell", "$HOME;echo `id` >x", "$HOME;echo\n`id`\n>x\n"},
};

// The name field becomes part of the test's name, so it may hold just letters, digits and
// underscores and must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Process, ArgumentText, ::testing::ValuesIn(textCases),
						 [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// An empty text means no arguments at all, not one empty argument.
TEST(Process, EmptyArgumentTextStartsProgramAlone) {
	std::shared_ptr<Process> child = Process::createProcess(helper, "", true, false);
	ASSERT_TRUE(child);
	int code = -1;
	ASSERT_TRUE(child->waitExit(10000, &code));
	EXPECT_EQ(code, 2);  // the helper's answer to a missing mode
}

// Open descriptors without close-on-exec, the blocked signal mask and ignored signals all survive
// an exec, so a plain fork and exec would pass them on. The test sets up one of each kind and lets
// the child report whether the start cleared them.
TEST(Process, ChildStartsWithOnlyStandardDescriptorsAndDefaultSignals) {
	int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
	int pipeEnds[2];
	ASSERT_EQ(::pipe(pipeEnds), 0);
	sigset_t block, previous;
	sigemptyset(&block);
	sigaddset(&block, SIGUSR1);
	// Blocks the signal in the calling thread, the one that starts the children below; a new
	// process begins with the mask of the thread that created it.
	ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previous), 0);
	struct sigaction ignore, oldPipe;
	std::memset(&ignore, 0, sizeof(ignore));
	ignore.sa_handler = SIG_IGN;
	ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);

	EXPECT_EQ(runHelper({"fds"}), 0);
	EXPECT_EQ(runHelper({"signals-default"}), 0);

	::sigaction(SIGPIPE, &oldPipe, nullptr);
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	::close(leaked);
	::close(pipeEnds[0]);
	::close(pipeEnds[1]);
}

TEST(Process, StandardInputKeptOrDetached) {
	// Give this process a recognisable standard input for the time of the test.
	int saved = ::dup(0);
	int pipeEnds[2];
	ASSERT_EQ(::pipe(pipeEnds), 0);
	ASSERT_EQ(::dup2(pipeEnds[0], 0), 0);
	char link[256];
	// For a pipe the link reads like pipe:[12345], with a number of its own, so the text
	// identifies exactly this standard input to the child.
	ssize_t length = ::readlink("/proc/self/fd/0", link, sizeof(link) - 1);
	ASSERT_GT(length, 0);
	// readlink does not terminate the text; the buffer size less one above leaves room for this
	// zero.
	link[length] = '\0';

	EXPECT_EQ(runHelper({"stdin-kept", link}, nullptr, false), 0);
	EXPECT_EQ(runHelper({"stdin-null"}, nullptr, true), 0);

	::dup2(saved, 0);
	::close(saved);
	::close(pipeEnds[0]);
	::close(pipeEnds[1]);
}

TEST(Process, OptionsSetEnvironmentFolderAndGroup) {
	ZlTest::TempDir folder{"osservices"};
	char resolved[PATH_MAX];
	// A process sees its current folder with links resolved, so the comparison in the child needs
	// the resolved path even when the temporary folder lies behind a link.
	ASSERT_NE(::realpath(folder.path().c_str(), resolved), nullptr);
	ASSERT_EQ(::setenv("ZL_TEST_VARIABLE", "inherited", 1), 0);

	// The runs without options come first as the baseline: they show that the variable is
	// inherited and the group shared, so the differences below are due to the options.
	EXPECT_EQ(runHelper({"env", "ZL_TEST_VARIABLE", "inherited"}), 0);
	EXPECT_EQ(runHelper({"parent-group"}), 0);

	Process::Options options;
	// Entries are laid over the inherited environment. The first '=' ends the name, so
	// ZL_TEST_ADDED gets the value a=b, and an entry without '=' such as NONAME sets nothing.
	options.environment = {"ZL_TEST_VARIABLE=replaced", "ZL_TEST_ADDED=a=b", "NONAME"};
	options.workingDirectory = resolved;
	options.newProcessGroup = true;
	EXPECT_EQ(runHelper({"env", "ZL_TEST_VARIABLE", "replaced"}, &options), 0);
	EXPECT_EQ(runHelper({"env", "ZL_TEST_ADDED", "a=b"}, &options), 0);
	EXPECT_EQ(runHelper({"noenv", "NONAME"}, &options), 0);
	EXPECT_EQ(runHelper({"cwd", resolved}, &options), 0);
	EXPECT_EQ(runHelper({"own-group"}, &options), 0);
	::unsetenv("ZL_TEST_VARIABLE");
}

// The current folder is the helper's, but the child is to run in "/". Resolving "./" after
// changing to the child's folder would look for /osservices_helper and fail, so the path has to be
// taken from the caller's side.
TEST(Process, RelativeProgramIsTakenFromCallersFolder) {
	std::string folder = File::getExcutableFileFullPath();
	std::string before = File::getCurrentDirectory();
	ASSERT_FALSE(File::setCurrentDirectory(folder).error());
	Process::Options options;
	options.workingDirectory = "/";
	std::shared_ptr<Process> child = Process::createProcess("./" + helperName, {"exit", "4"}, false, false, &options);
	// Restored before the child is checked, so that a failed start cannot leave the later tests in
	// the wrong folder.
	ASSERT_FALSE(File::setCurrentDirectory(before).error());
	ASSERT_TRUE(child);
	int code = -1;
	ASSERT_TRUE(child->waitExit(10000, &code));
	EXPECT_EQ(code, 4);
}

TEST(Process, SearchPathOnlyWhenAsked) {
	// The empty list is spelled out because empty braces would fit both the list overload and the
	// text overload.
	std::shared_ptr<Process> found = Process::createProcess("true", std::vector<std::string>(), false, true);
	ASSERT_TRUE(found);
	int code = -1;
	ASSERT_TRUE(found->waitExit(10000, &code));
	EXPECT_EQ(code, 0);
	// A program that cannot be found shows as an empty pointer at the start, not as a child that
	// ends with an error code.
	EXPECT_FALSE(Process::createProcess("no-such-program-zl", std::vector<std::string>(), false, true));
	EXPECT_FALSE(Process::createProcess("true", std::vector<std::string>(), false, false));  // no ./true here
}

// An unusable program or working folder must be known when createProcess returns. The cases are an
// empty name, a missing file, a text file that is no program, and a good program with a missing
// working folder.
TEST(Process, FailedStartsGiveEmptyPointer) {
	ZlTest::TempDir folder{"osservices"};
	std::string plain = folder.file("not-a-program");
	ASSERT_FALSE(File::save(plain, Public::Plinth::SharedBuffer("text")).error());
	EXPECT_FALSE(Process::createProcess("", std::vector<std::string>(), false, false));
	EXPECT_FALSE(Process::createProcess(folder.file("missing"), std::vector<std::string>(), false, false));
	EXPECT_FALSE(Process::createProcess(plain, std::vector<std::string>(), false, false));
	Process::Options options;
	options.workingDirectory = folder.file("missing");
	EXPECT_FALSE(startHelper({"exit", "0"}, &options));
}

TEST(Process, KillWithParentEndsGrandchildWhenParentDies) {
	ZlTest::TempDir folder{"osservices"};
	std::string report = folder.file("grandchild");
	std::shared_ptr<Process> parent = startHelper({"parent", report, "tied"});
	ASSERT_TRUE(parent);
	// Waiting for the report makes sure that the grandchild exists before its parent is killed.
	int grandchild = reportedNumber(report);
	ASSERT_GT(grandchild, 0);
	EXPECT_TRUE(Process::existByPid(grandchild));

	ASSERT_TRUE(Process::killByPid(parent->pid()));
	ASSERT_TRUE(parent->waitExit(10000));
	// The grandchild is not a child of this process, so there is no object to wait on and its id
	// is polled instead.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return !Process::existByPid(grandchild); }, 5000));
	// Cleans up after a failed check; otherwise the grandchild would go on running after the
	// tests.
	if (Process::existByPid(grandchild)) Process::killByPid(grandchild);
}

TEST(Process, UntiedGrandchildOutlivesParentUntilKilled) {
	ZlTest::TempDir folder{"osservices"};
	std::string report = folder.file("grandchild");
	std::shared_ptr<Process> parent = startHelper({"parent", report, "free"});
	ASSERT_TRUE(parent);
	int grandchild = reportedNumber(report);
	ASSERT_GT(grandchild, 0);

	ASSERT_TRUE(Process::killByPid(parent->pid()));
	ASSERT_TRUE(parent->waitExit(10000));
	// An orphan gets a new parent from the kernel once its own has died. Waiting for that change
	// makes the next check meaningful: before it, the grandchild might be alive just because the
	// death had not reached it yet.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return parentOf(grandchild) != parent->pid(); }, 5000));
	EXPECT_TRUE(Process::existByPid(grandchild));

	EXPECT_TRUE(Process::killByPid(grandchild));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return !Process::existByPid(grandchild); }, 5000));
}

TEST(Process, IdsByNameFollowTheProcess) {
	std::shared_ptr<Process> child = startHelper({"forever"});
	ASSERT_TRUE(child);
	EXPECT_TRUE(contains(Process::getProcessIdsByName(helperName), child->pid()));
	// An empty name does not filter: the child and this process have different names, yet both
	// must be in the list, which is in ascending order.
	std::vector<int> all = Process::getProcessIdsByName("");
	EXPECT_TRUE(contains(all, child->pid()));
	EXPECT_TRUE(contains(all, Process::getProcessId()));
	EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
	EXPECT_TRUE(contains(Process::getProcessIdsByName(File::getExcutableFileName()), Process::getProcessId()));
	// The counterpart to the lines above: a search for the test program's name must not bring up a
	// child that runs another program.
	EXPECT_FALSE(contains(Process::getProcessIdsByName(File::getExcutableFileName()), child->pid()));
	EXPECT_TRUE(Process::getProcessIdsByName("no-such-program-zl").empty());

	ASSERT_TRUE(Process::killByPid(child->pid()));
	ASSERT_TRUE(child->waitExit(10000));
	// Ended, whether still a zombie or already reaped.
	EXPECT_FALSE(contains(Process::getProcessIdsByName(helperName), child->pid()));
	EXPECT_FALSE(contains(Process::getProcessIdsByName(""), child->pid()));
}

TEST(Process, ExistByPid) {
	EXPECT_EQ(Process::getProcessId(), static_cast<int>(::getpid()));
	EXPECT_TRUE(Process::existByPid(Process::getProcessId()));
	EXPECT_TRUE(Process::existByPid(1));  // not ours, still there
	// For kill(), 0 and -1 address whole sets of processes, so a bare kill(pid, 0) would succeed
	// for them; as ids they must count as absent.
	EXPECT_FALSE(Process::existByPid(0));
	EXPECT_FALSE(Process::existByPid(-1));
	// This is 1073741823, far above the highest process id Linux hands out (4194304), so no
	// process can have it.
	EXPECT_FALSE(Process::existByPid(0x3FFFFFFF));

	// A thread's id is no process id.
	std::atomic<int> threadId(0);
	std::atomic<bool> stop(false);
	// The thread stays alive until stop is set, because its id must be in use while it is looked
	// up; 0 means it has not reported yet.
	std::thread thread([&] {
		threadId = static_cast<int>(::gettid());
		while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
	});
	ASSERT_TRUE(ZlTest::waitUntil([&] { return threadId.load() != 0; }, 5000));
	// On Linux both kill() and a direct look into /proc/<id> answer for a thread's id too, so
	// existence alone is not enough to call it a process.
	EXPECT_FALSE(Process::existByPid(threadId));
	stop = true;
	thread.join();
}

TEST(Process, KillByPidRefusesGroups) {
	// Group ids go negative in kill(); the helper leads its own group, so a
	// regression would only end the helper.
	Process::Options options;
	options.newProcessGroup = true;
	std::shared_ptr<Process> child = startHelper({"forever"}, &options);
	ASSERT_TRUE(child);
	EXPECT_FALSE(Process::killByPid(-child->pid()));
	EXPECT_FALSE(Process::killByPid(0x3FFFFFFF));
	// The short wait shows that the refused calls above did not reach the child after all.
	EXPECT_FALSE(child->waitExit(50));
	EXPECT_TRUE(Process::killByPid(child->pid()));
	EXPECT_TRUE(child->waitExit(10000));
}

TEST(Process, KillGroupEndsTheChildAndWhatItStarted) {
	ZlTest::TempDir folder{"osservices"};
	std::string report = folder.file("grandchild");
	Process::Options options;
	// With a group of its own, the child and what it starts can be signalled together without
	// touching this test process.
	options.newProcessGroup = true;
	std::shared_ptr<Process> parent = startHelper({"parent", report, "free"}, &options);
	ASSERT_TRUE(parent);
	int grandchild = reportedNumber(report);
	ASSERT_GT(grandchild, 0);
	// The grandchild was started "free", so the death of its parent would not end it; its end
	// shows that the signal went to the whole group.
	EXPECT_TRUE(parent->killGroup());
	EXPECT_TRUE(parent->waitExit(10000));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return !Process::existByPid(grandchild); }, 5000));
	EXPECT_FALSE(parent->kill()) << "nothing left to end";
}

TEST(Process, IsServiceFollowsServiceLayerVariable) {
	::unsetenv("ZL_SERVICE_NAME");
	EXPECT_FALSE(Process::isService());
	::setenv("ZL_SERVICE_NAME", "", 1);
	// Set but empty counts the same as not set.
	EXPECT_FALSE(Process::isService());
	::setenv("ZL_SERVICE_NAME", "Zelmora Server", 1);
	EXPECT_TRUE(Process::isService());
	::unsetenv("ZL_SERVICE_NAME");
}

// A socket bound to a free loopback port of the family; -1 when the family is missing.
int boundSocket(int family, uint16_t& port, bool listen) {
	int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) return -1;
	sockaddr_storage address;
	// The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
	// reads back which it was. The caller's port is written on success alone.
	std::memset(&address, 0, sizeof(address));
	socklen_t length;
	if (family == AF_INET) {
		sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&address);
		v4->sin_family = AF_INET;
		v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		length = sizeof(sockaddr_in);
	} else {
		sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&address);
		v6->sin6_family = AF_INET6;
		v6->sin6_addr = in6addr_loopback;
		length = sizeof(sockaddr_in6);
	}
	if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || (listen && ::listen(fd, 4) != 0) ||
		::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
		::close(fd);
		return -1;
	}
	port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
								   : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
	return fd;
}

// The set is searched with an entry that has just its pid filled in, so anything else in that type
// must not take part in the set's order.
bool ownedBy(uint16_t port, int pid) {
	Host::PortOwnInfo wanted;
	wanted.pid = pid;
	return Host::getPortOwnInfo(port, Host::PortType_TCP).count(wanted) == 1;
}

TEST(PortOwners, OwnListeningSocketOverIPv4AndIPv6) {
	for (int family : {AF_INET, AF_INET6}) {
		SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
		uint16_t port = 0;
		int fd = boundSocket(family, port, true);
		// A missing family is excused for IPv6 alone; without IPv4 the next line fails the test.
		if (fd < 0 && family == AF_INET6) continue;  // no IPv6 on this machine
		ASSERT_GE(fd, 0);
		EXPECT_TRUE(ownedBy(port, Process::getProcessId()));
		EXPECT_TRUE(Host::getPortOwnInfo(port, 2).empty());  // only TCP is known
		::close(fd);
	}
}

// A socket connected to port on 127.0.0.1; -1 on failure.
int connectedTo(uint16_t port) {
	int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address;
	std::memset(&address, 0, sizeof(address));
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = htons(port);
	// Connecting succeeds as soon as the kernel has queued the connection at the listener, so the
	// other side need not have called accept.
	if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return client;
	if (client >= 0) ::close(client);
	return -1;
}

TEST(PortOwners, ConnectedSocketCountsToo) {
	uint16_t serverPort = 0;
	int server = boundSocket(AF_INET, serverPort, true);
	ASSERT_GE(server, 0);
	int client = connectedTo(serverPort);
	ASSERT_GE(client, 0);
	sockaddr_in address;
	socklen_t length = sizeof(address);
	ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&address), &length), 0);
	// Looks up the client's own port, chosen by the kernel, on which nothing listens; the owner
	// can be found through the connected socket alone.
	EXPECT_TRUE(ownedBy(ntohs(address.sin_port), Process::getProcessId()));
	::close(client);
	::close(server);
}

TEST(PortOwners, OtherProcessOwningThePort) {
	ZlTest::TempDir folder{"osservices"};
	std::string report = folder.file("port");
	std::shared_ptr<Process> child = startHelper({"listen", report});
	ASSERT_TRUE(child);
	int port = reportedNumber(report);
	ASSERT_GT(port, 0);
	std::set<Host::PortOwnInfo> owners = Host::getPortOwnInfo(static_cast<uint16_t>(port), Host::PortType_TCP);
	// Exactly one owner: the child that listens, and not this process, which started it.
	ASSERT_EQ(owners.size(), 1u);
	EXPECT_EQ(owners.begin()->pid, child->pid());
	Process::killByPid(child->pid());
	ASSERT_TRUE(child->waitExit(10000));
	EXPECT_TRUE(ZlTest::waitUntil([&] { return Host::getPortOwnInfo(static_cast<uint16_t>(port), Host::PortType_TCP).empty(); }, 5000));
}

// The TCP states (hex, as /proc/net/tcp writes them) of local sockets on port.
std::set<std::string> statesOn(uint16_t port) {
	std::set<std::string> states;
	std::ifstream table("/proc/net/tcp");
	std::string line;
	std::getline(table, line);
	while (std::getline(table, line)) {
		std::istringstream fields(line);
		std::string slot, local, remote, state;
		if (!(fields >> slot >> local >> remote >> state)) continue;
		size_t colon = local.find(':');
		if (colon != std::string::npos && std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) states.insert(state);
	}
	return states;
}

enum ForeignSocket { Foreign_Listening, Foreign_Connected, Foreign_TimeWait };

struct ForeignCase {
	const char* name;
	ForeignSocket socket;
	const char* state;   // what the table shows on the port
	bool unknownListener;  // reported to another account
};

void PrintTo(const ForeignCase& value, std::ostream* out) { *out << value.name; }

class PortOwnersOfAnotherAccount : public ::testing::TestWithParam<ForeignCase> {};

// Root's sockets seen by the account nobody, which may not read root's descriptors: a
// listener still counts (as an owner of pid 0), other states do not.
TEST_P(PortOwnersOfAnotherAccount, OnlyAListenerOfUnknownOwnerIsReported) {
	const ForeignCase& param = GetParam();
	// Root's sockets are what the unprivileged helper must be unable to trace to a process, so the
	// test has to run as root itself.
	if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold a socket that another account cannot inspect";
	uint16_t port = 0;
	int listener = boundSocket(AF_INET, port, true);
	ASSERT_GE(listener, 0);
	int client = -1;
	int accepted = -1;
	if (param.socket != Foreign_Listening) {
		client = connectedTo(port);
		ASSERT_GE(client, 0);
		accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
		ASSERT_GE(accepted, 0);
		::close(listener);
		// Marks the socket as closed, so that the loop at the end does not close a number that may
		// be in use again. The listener goes first because its own state would otherwise stay on
		// the port beside the connection's.
		listener = -1;
		if (param.socket == Foreign_TimeWait) {
			// The side that closes first waits on the port.
			::close(accepted);
			accepted = -1;
			// State 05 shows that the client's side has confirmed the first close. Closing the
			// client just then completes an orderly shutdown and leaves the port in 06; closing
			// both at about the same time could leave the waiting state on the client's port
			// instead.
			ASSERT_TRUE(ZlTest::waitUntil([&] { return statesOn(port).count("05") == 1; }, 5000));  // FIN_WAIT2
			::close(client);
			client = -1;
		}
	}
	// Compares the whole set, so a leftover listener or an intermediate state on the port holds
	// the test back.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return statesOn(port) == std::set<std::string>{param.state}; }, 5000));

	// The sockets must stay open while the helper looks, and are closed before the skip below,
	// which returns from the test.
	int code = runHelper({"unknown-listener-as-nobody", std::to_string(port)});
	for (int fd : {listener, client, accepted})
		if (fd >= 0) ::close(fd);
	if (code == 3) GTEST_SKIP() << "cannot become the account nobody here";
	// The helper answers 0 when it saw the listener of unknown owner and 1 when it did not.
	EXPECT_EQ(code, param.unknownListener ? 0 : 1);
}

// The kernel writes 0A for a listening socket, 01 for an established connection and 06 for
// TIME_WAIT.
INSTANTIATE_TEST_SUITE_P(States, PortOwnersOfAnotherAccount,
						 ::testing::Values(ForeignCase{"Listening", Foreign_Listening, "0A", true},
										   ForeignCase{"ConnectedWithoutListener", Foreign_Connected, "01", false},
										   ForeignCase{"TimeWait", Foreign_TimeWait, "06", false}),
						 [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

// A listener that had no connection leaves no waiting state behind, so its port has no entry right
// after the close.
TEST(PortOwners, FreePortHasNoOwner) {
	uint16_t port = 0;
	int fd = boundSocket(AF_INET, port, true);
	ASSERT_GE(fd, 0);
	::close(fd);
	EXPECT_TRUE(Host::getPortOwnInfo(port, Host::PortType_TCP).empty());
}

}  // namespace
