// The wall client's service on a real systemd: "/install" registers it, systemd starts it
// at boot, its stop ends it. (The host in the session is tested apart.)
#include <gtest/gtest.h>

#include "ZlSystemd/SystemdContainer.h"

namespace {

using ZlTest::ContainerResult;
using ZlTest::SystemdContainer;

const std::string unit = "zl-Zelmora\\x20Muralon.service";
const std::string unitFile = "/etc/systemd/system/" + unit;
const std::string muralon = std::string(SystemdContainer::installPrefix()) + "/bin/Muralon";

class ClientService : public ::testing::Test {
protected:
	void SetUp() override { ZL_BOOT_CONTAINER_OR_SKIP(container, ZL_BUILD_DIR); }

	void install() {
		ContainerResult installed = container.exec({"env", "QT_QPA_PLATFORM=offscreen", muralon, "/install"});
		ASSERT_EQ(installed.exitCode, 0) << installed.output;
		ASSERT_TRUE(container.fileExists(unitFile)) << installed.output;
	}

	SystemdContainer container;
};

TEST_F(ClientService, InstalledItIsEnabledAndActiveAfterAReboot) {
	ASSERT_NO_FATAL_FAILURE(install());
	std::string text = container.readFile(unitFile);
	EXPECT_NE(text.find("ExecStart=\"" + muralon + "\"\n"), std::string::npos) << text;
	EXPECT_NE(text.find("Environment=\"ZL_SERVICE_NAME=Zelmora Muralon\"\n"), std::string::npos) << text;
	EXPECT_EQ(container.exec({"systemctl", "is-enabled", unit}).output, "enabled\n");

	ASSERT_TRUE(container.reboot()) << container.error() << "\n" << container.consoleTail();
	EXPECT_EQ(container.unitState(unit), "active") << container.exec({"journalctl", "--no-pager", "-u", unit}).output;
	// Started as a service: the process that systemd started is Muralon's service role.
	ContainerResult mainPid = container.exec({"systemctl", "show", "-p", "MainPID", "--value", unit});
	ContainerResult comm = container.exec({"sh", "-c", "cat /proc/$(systemctl show -p MainPID --value '" + unit + "')/comm"});
	EXPECT_EQ(comm.output, "Muralon\n") << mainPid.output;

	// systemd's stop is the service's stop control: it reports stopping and ends cleanly.
	ASSERT_EQ(container.exec({"systemctl", "stop", unit}).exitCode, 0);
	EXPECT_EQ(container.unitState(unit), "inactive");
	ContainerResult result = container.exec({"systemctl", "show", "-p", "Result", "--value", unit});
	EXPECT_EQ(result.output, "success\n");
}

}  // namespace
