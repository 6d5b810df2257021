// The container fixture itself: commands inside, files in and out, an enabled unit that
// comes up again after a reboot, the installed programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "ZlSystemd/SystemdContainer.h"

namespace {

using ZlTest::ContainerResult;
using ZlTest::SystemdContainer;

TEST(SystemdContainer, CommandsRunInsideWithTheirExitCodeAndOutput) {
	SystemdContainer container;
	ZL_BOOT_CONTAINER_OR_SKIP(container, ZL_BUILD_DIR);

	ContainerResult pid1 = container.exec({"cat", "/proc/1/comm"});
	EXPECT_EQ(pid1.exitCode, 0);
	EXPECT_EQ(pid1.output, "systemd\n");
	EXPECT_EQ(container.exec({"sh", "-c", "echo out; echo err >&2; exit 3"}).exitCode, 3);
	EXPECT_EQ(container.shell("echo out; echo err >&2").output, "out\nerr\n");

	// Only a loopback interface: the machine's network is not reachable.
	ContainerResult links = container.exec({"ip", "-o", "link"});
	EXPECT_EQ(links.output.rfind("1: lo:", 0), 0u) << links.output;
	EXPECT_EQ(std::count(links.output.begin(), links.output.end(), '\n'), 1) << links.output;

	ASSERT_TRUE(container.writeFile("/etc/zl-probe", "probe\n")) << container.error();
	EXPECT_EQ(container.exec({"cat", "/etc/zl-probe"}).output, "probe\n");
	ASSERT_TRUE(container.exec({"sh", "-c", "echo inside >/run/zl-inside"}).exitCode == 0);
	EXPECT_EQ(container.readFile("/run/zl-inside"), "inside\n");

	// The programs are installed where a real machine has them, with the files they read beside them.
	std::string prefix = SystemdContainer::installPrefix();
	for (const char* file : {"Muralon", "Notifex", "Sentrel", "Nucleon", "Extegra", "tray.language"})
		EXPECT_TRUE(container.fileExists(prefix + "/bin/" + file)) << file;
	// Their libraries are all in the root.
	ContainerResult missing = container.shell("ldd " + prefix + "/bin/* 2>/dev/null | grep 'not found' || true");
	EXPECT_EQ(missing.output, "");
}

TEST(SystemdContainer, RebootKeepsTheStateAndStartsEnabledUnits) {
	SystemdContainer container;
	ZL_BOOT_CONTAINER_OR_SKIP(container, std::string());

	ASSERT_TRUE(container.writeFile("/etc/zl-kept", "kept\n"));
	ASSERT_TRUE(container.writeFile("/run/zl-volatile", "gone\n"));
	ASSERT_TRUE(container.writeFile("/etc/systemd/system/zl-probe.service",
									"[Service]\nExecStart=/bin/sleep infinity\n[Install]\nWantedBy=multi-user.target\n"));
	ASSERT_EQ(container.exec({"systemctl", "enable", "zl-probe.service"}).exitCode, 0);
	EXPECT_EQ(container.unitState("zl-probe.service"), "inactive");
	// When the container's systemd started; a process id could come back after a reboot.
	auto managerStarted = [&container]() {
		ContainerResult shown = container.exec({"systemctl", "show", "-p", "UserspaceTimestampMonotonic", "--value"});
		return shown.exitCode == 0 ? std::strtoll(shown.output.c_str(), nullptr, 10) : -1;
	};
	long long startedBefore = managerStarted();
	ASSERT_GT(startedBefore, 0);

	auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(container.reboot()) << container.error() << "\n" << container.consoleTail();
	auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
	RecordProperty("reboot_ms", static_cast<int>(took));

	EXPECT_GT(managerStarted(), startedBefore);
	EXPECT_EQ(container.readFile("/etc/zl-kept"), "kept\n");
	EXPECT_FALSE(container.fileExists("/run/zl-volatile"));
	EXPECT_EQ(container.unitState("zl-probe.service"), "active");
	EXPECT_EQ(container.pidOf("sleep").size(), 1u);

	EXPECT_TRUE(container.poweroff()) << container.error();
	EXPECT_FALSE(container.running());
}

}  // namespace
