// The systems file: where it is looked for, what it must hold, that edits are seen,
// and that a connection can be started by system id.
#include "MQTestSupport.h"
#include "ZlTestSupport/NatsServer.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ZlTest {
namespace {

using namespace Zelmora::MQ;

// Points the systems file override at a path in the test's own folder. Nothing is written there by
// the fixture, so a test that writes no file exercises the missing file.
class SystemsFileTest : public ::testing::Test {
protected:
	// The system member is constructed before this runs, so these tests rely on the path being
	// looked up when a list is requested, not at construction.
	void SetUp() override {
		path = dir.file("systems.json");
		setenv("ZL_SYSTEMS_FILE", path.c_str(), 1);
	}
	// The environment belongs to the whole process, so a leftover override would reach later
	// tests.
	void TearDown() override { unsetenv("ZL_SYSTEMS_FILE"); }

	// Also stores the call's error in result, so a test must call this before it checks result.
	std::vector<std::string> ids() {
		ZLSystem::SystemList systems;
		result = system.getAllSystemList(systems);
		std::vector<std::string> keys;
		for (const auto& entry : systems) keys.push_back(entry.first);
		return keys;
	}

	TempDir dir;
	std::string path;
	ZLSystem system{nullptr, KvoProtoZLMQRoleType_HostSDK, "host_muralon"};
	Public::Plinth::ErrorInfo result;
};

TEST_F(SystemsFileTest, ListsTheSystemsAndSeesEveryEdit) {
	ASSERT_TRUE(writeTextFile(path, R"([{"id":"sys-a","name":"A","address":"10.0.0.1","port":8092},
		{"id":"sys-b","address":"server.example","port":4222}])"));
	EXPECT_EQ(ids(), (std::vector<std::string>{"sys-a", "sys-b"}));
	EXPECT_FALSE(result);

	ZLSystem::ServerList servers;
	// An ErrorInfo tests true when it holds an error, so ASSERT_FALSE here means the call
	// succeeded.
	ASSERT_FALSE(system.getSystemServers("sys-a", servers));
	ASSERT_EQ(servers.size(), 1u);
	const ZLServerInfo& server = *servers.begin()->second;
	EXPECT_EQ(servers.begin()->first, "10.0.0.1:8092");
	EXPECT_EQ(server.node.identity.id, "sys-a");
	EXPECT_EQ(server.node.identity.name, "A");
	EXPECT_EQ(server.node.detail.mqAddress, "10.0.0.1");
	EXPECT_EQ(server.node.detail.port, 8092u);
	EXPECT_TRUE(server.node.selection.selected);
	EXPECT_EQ(server.addresses, std::vector<std::string>{"10.0.0.1"});

	// Same length, written at once: only the bytes tell the change.
	ASSERT_TRUE(writeTextFile(path, R"([{"id":"sys-c","name":"A","address":"10.0.0.1","port":8092},
		{"id":"sys-b","address":"server.example","port":4222}])"));
	// The new sys-c comes first in the file but second here: the list is ordered by id, not by
	// position.
	EXPECT_EQ(ids(), (std::vector<std::string>{"sys-b", "sys-c"}));

	// An empty array is a valid file with no systems, unlike a missing file, which is an error.
	ASSERT_TRUE(writeTextFile(path, "[]"));
	EXPECT_TRUE(ids().empty());
	EXPECT_FALSE(result);

	// Records handed out are copies: changing one changes nothing inside.
	ASSERT_TRUE(writeTextFile(path, R"([{"id":"sys-d","address":"h","port":1}])"));
	ZLSystem::SystemList first, second;
	system.getAllSystemList(first);
	// The write goes through the record's pointer, so copying only the map would not be enough to
	// keep 99 out of the second list.
	first["sys-d"].begin()->second->node.detail.port = 99;
	system.getAllSystemList(second);
	EXPECT_EQ(second["sys-d"].begin()->second->node.detail.port, 1u);
}

TEST_F(SystemsFileTest, ServersOfOneIdBelongToOneSystem) {
	ASSERT_TRUE(writeTextFile(path, R"([{"id":"s","address":"10.0.0.1","port":1},{"id":"s","address":"10.0.0.2","port":2}])"));
	ZLSystem::ServerList servers;
	ASSERT_FALSE(system.getSystemServers("s", servers));
	EXPECT_EQ(servers.size(), 2u);
	// The list still holds two servers from the call before; a failed lookup must empty it rather
	// than leave old results.
	EXPECT_EQ(system.getSystemServers("other", servers).errorCode(), MQError_UnknownSystem);
	EXPECT_TRUE(servers.empty());
}

// When failed is set the whole file is refused and ids is empty; otherwise ids names the entries
// that survive.
struct FileCase {
	std::string name;
	std::string content;  // empty: no file at all
	bool failed;
	std::vector<std::string> ids;
};

// Shown by its name in test listings.
void PrintTo(const FileCase& value, std::ostream* out) { *out << value.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added.
class SystemsFileContentTest : public SystemsFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SystemsFileContentTest, BadFilesFailAndBadEntriesAreSkipped) {
	if (!GetParam().content.empty()) {
		ASSERT_TRUE(writeTextFile(path, GetParam().content));
	}
	EXPECT_EQ(ids(), GetParam().ids);
	EXPECT_EQ(result.errorCode(), GetParam().failed ? MQError_SystemsFile : 0) << result.errorMessage();
}

// A valid entry placed beside a bad one, to show that skipping the bad one does not lose the rest.
const char good[] = R"({"id":"ok","address":"h","port":5})";

// good in an array, padded with blanks to size bytes.
std::string paddedTo(size_t size) {
	// The size must be at least the length of the array text, since the subtraction is unsigned.
	// Trailing blanks are legal JSON, so only the size can decide the result.
	std::string text = std::string("[") + good + "]";
	return text + std::string(size - text.size(), ' ');
}

// The limits are tested at their edges: 1048576 bytes load and one more fails, while port 65536 is
// one above the largest. The nested entry is 200000 levels deep, which a parser recursing once per
// level could not be expected to survive on its stack.
INSTANTIATE_TEST_SUITE_P(
	Files, SystemsFileContentTest,
	::testing::Values(FileCase{"Missing", "", true, {}}, FileCase{"NotJson", "[{", true, {}},
					  FileCase{"NotAnArray", R"({"id":"x","address":"h","port":5})", true, {}},
					  FileCase{"EntryNotObject", std::string("[1,") + good + "]", false, {"ok"}},
					  FileCase{"NoId", std::string(R"([{"address":"h","port":5},)") + good + "]", false, {"ok"}},
					  FileCase{"EmptyId", std::string(R"([{"id":"","address":"h","port":5},)") + good + "]", false, {"ok"}},
					  FileCase{"NoAddress", std::string(R"([{"id":"x","port":5},)") + good + "]", false, {"ok"}},
					  FileCase{"PortText", std::string(R"([{"id":"x","address":"h","port":"5"},)") + good + "]", false, {"ok"}},
					  FileCase{"PortZero", std::string(R"([{"id":"x","address":"h","port":0},)") + good + "]", false, {"ok"}},
					  FileCase{"PortTooBig", std::string(R"([{"id":"x","address":"h","port":65536},)") + good + "]", false, {"ok"}},
					  FileCase{"IdWithBlanksAndQuotes", R"([{"id":"a \"b\".c","address":"h","port":5}])", false, {"a \"b\".c"}},
					  FileCase{"AtSizeLimit", paddedTo(1024 * 1024), false, {"ok"}},
					  FileCase{"OverSizeLimit", paddedTo(1024 * 1024 + 1), true, {}},
					  FileCase{"DeeplyNestedEntry", std::string("[") + good + "," + std::string(200000, '[') + std::string(200000, ']') + "]",
							   false, {"ok"}}),
	[](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// Removes one variable at a time to walk down the order of precedence. The folder's trailing slash
// must not be doubled in the result.
TEST(SystemsFilePathTest, ComesFromTheOverrideElseTheClientFolder) {
	setenv("ZL_SYSTEMS_FILE", "/x/y.json", 1);
	setenv("ZL_CLIENT_DIR", "/clientdir/", 1);
	EXPECT_EQ(ZLSystem::systemsFilePath(), "/x/y.json");
	unsetenv("ZL_SYSTEMS_FILE");
	EXPECT_EQ(ZLSystem::systemsFilePath(), "/clientdir/systems.json");
	unsetenv("ZL_CLIENT_DIR");
	EXPECT_EQ(ZLSystem::systemsFilePath(), "/var/lib/zelmora/client/systems.json");
}

TEST_F(SystemsFileTest, StartBySystemIdConnectsToTheListedBroker) {
	NatsServer broker;
	ASSERT_TRUE(broker.start()) << broker.error();
	// The raw string is split to insert the port the broker really got.
	ASSERT_TRUE(writeTextFile(path, R"([{"id":"central 1","address":"127.0.0.1","port":)" + std::to_string(broker.port()) +
										 R"(},{"id":"evil","address":"u:p@127.0.0.1","port":1}])"));
	Endpoint host(KvoProtoZLMQRoleType_HostSDK, "host_muralon");
	EXPECT_EQ(host.client->startBySystemId("nobody").errorCode(), MQError_UnknownSystem);
	// The entry is listed, so the error is not MQError_UnknownSystem: the address with a user part
	// before the @ is refused at start. Both refusals must leave the client able to start
	// afterwards.
	EXPECT_EQ(host.client->startBySystemId("evil").errorCode(), MQError_InvalidArgument);
	ASSERT_FALSE(host.client->startBySystemId("central 1"));
	EXPECT_TRUE(host.waitConnected());
}

}  // namespace
}  // namespace ZlTest
