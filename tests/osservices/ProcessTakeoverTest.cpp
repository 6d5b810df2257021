// Hands an ended child's id to a new process by rewinding the kernel's process id counter,
// so any id another test still holds could name a stranger meanwhile: CTest runs it alone
// (RUN_SERIAL).
#include "Plinth/Process.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Plinth/File.h"
#include "ZlTestSupport/PidTakeover.h"
#include "ZlTestSupport/Wait.h"

using Public::Plinth::File;
using Public::Plinth::Process;

namespace {

std::shared_ptr<Process> startHelper(const std::vector<std::string>& arguments, const Process::Options* options = nullptr) {
	return Process::createProcess(ZL_PROCESS_HELPER, arguments, false, false, options);
}

bool isGone(int pid) { return !File::access("/proc/" + std::to_string(pid), 0); }

// Once a child has ended and been reaped, its id is free; the process that gets it
// next must never be hit through the old child's object.
TEST(Process, AnEndedChildsIdTakenByAnotherProcessIsNotSignalled) {
	std::shared_ptr<Process> child = startHelper({"forever"});
	ASSERT_TRUE(child);
	int pid = child->pid();
	ASSERT_TRUE(child->kill());
	int code = 0;
	ASSERT_TRUE(child->waitExit(10000, &code));
	EXPECT_EQ(code, 128 + SIGKILL);
	ASSERT_TRUE(ZlTest::waitUntil([&] { return isGone(pid); }, 5000));

	Process::Options options;
	options.newProcessGroup = true;
	std::shared_ptr<Process> successor = ZlTest::startWithPid(
		pid, [&] { return startHelper({"forever"}, &options); },
		[](const std::shared_ptr<Process>& miss) {
			miss->kill();
			miss->waitExit(10000);
		});
	if (!successor) GTEST_SKIP() << "cannot hand a chosen process id to a new process here";
	EXPECT_FALSE(child->kill());
	EXPECT_FALSE(child->killGroup());
	EXPECT_FALSE(child->isRunning());
	EXPECT_FALSE(successor->waitExit(200)) << "the process that took the id was ended";
	successor->kill();
	EXPECT_TRUE(successor->waitExit(10000));
}

}  // namespace
