// Tests that hand a dead process's id to a new process. They rewind the kernel's process
// id counter, so any id another test still holds could name a stranger meanwhile: CTest
// runs them alone (RUN_SERIAL).
#include "Muralon/VirtualScreenProcess.h"

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Plinth/Process.h"
#include "Protocol/ZLPacket.h"
#include "RolesTestSupport.h"
#include "ZlTestSupport/PidTakeover.h"
#include "ZlTestSupport/Wait.h"

using namespace Zelmora::Muralon;
using RolesTest::Json;
using RolesTest::processAlive;

namespace {

class DisplayJobTest : public ::testing::Test {
protected:
	RolesTest::RoleFolders folders;
};

// A display that died is judged by the process the screen holds, not by its id: another
// process that got the id in the meantime neither hides the death nor is ended for it.
TEST_F(DisplayJobTest, ADeadDisplaysIdTakenByAnotherProcessIsRestartedAndTheOtherSpared) {
	Zelmora::Protocol::ZLProtoMuralonCreateInfo record;
	record.virtualScreen.config.id = "screen-r";
	std::shared_ptr<VirtualScreenProcess> screen = std::make_shared<VirtualScreenProcess>(record);
	ASSERT_FALSE(screen->start(false, std::string()));
	Json first = folders.waitForDisplay([](const Json& entry) { return entry["args"][1] == "screen-r"; }, 10000);
	ASSERT_FALSE(first.is_null());
	int pid = first["pid"];
	ASSERT_EQ(::kill(pid, SIGKILL), 0);
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }, 5000))
		<< "the display was not reaped";

	// Leads a group of its own, like a display's job.
	Public::Plinth::Process::Options options;
	options.newProcessGroup = true;
	std::shared_ptr<Public::Plinth::Process> successor = ZlTest::startWithPid(
		pid, [&] { return Public::Plinth::Process::createProcess("sleep", {"600"}, true, true, &options); },
		[](const std::shared_ptr<Public::Plinth::Process>& miss) {
			miss->kill();
			miss->waitExit(10000);
		});
	if (!successor) GTEST_SKIP() << "cannot hand a chosen process id to a new process here";

	Json second;
	EXPECT_TRUE(ZlTest::waitUntil(
		[&]() {
			screen->checkProcess();
			for (const Json& entry : folders.displayReports()) {
				if (entry["pid"] != pid && entry["args"][1] == "screen-r") second = entry;
			}
			return !second.is_null();
		},
		10000, 50))
		<< "the dead display was not restarted";
	EXPECT_EQ(second["args"], Json::array({"/ui", "screen-r", "recover"}));

	screen.reset();
	EXPECT_FALSE(successor->waitExit(200)) << "the process that took the old display's id was ended";
	successor->kill();
	successor->waitExit(10000);
	if (!second.is_null()) {
		EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(second["pid"]); }, 5000));
	}
}

}  // namespace
