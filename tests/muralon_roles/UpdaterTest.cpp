/*
 * Exercises version parsing, the search for packages, their installation and the question for the
 * server's version. Package tests build small package folders in a temporary cache, let the
 * request find one and switch a target folder to it; server tests ask over a real client
 * connection to a local central fixture. Switch results and version answers come back through
 * callbacks, which Answer hands to the waiting test. A request must be started with its cache
 * folder before packages can be looked up in it.
 */
#include "KvoUpdate/IVersionRequest.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "CentralFixture.h"
#include "PackageFixture.h"
#include "Plinth/Network/IOWorker.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZLMQ/ZLSystem.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

using namespace Zelmora::KvoUpdate;
using Public::Plinth::ErrorInfo;
using RolesTest::PackageFile;

namespace {

// Carries one callback result to the test. It is held by shared pointer in both places, so a
// callback that comes after the test gave up waiting still writes to a live object.
struct Answer {
	std::mutex mutex;
	bool arrived = false;
	int code = 0;
	std::string text;
	// All fields change under one lock, so whoever sees arrived also sees the code and text that
	// belong to it.
	void set(int newCode, const std::string& newText = std::string()) {
		std::lock_guard<std::mutex> lock(mutex);
		arrived = true;
		code = newCode;
		text = newText;
	}
	// The lock is taken anew for each poll and not held while waiting, as set() could otherwise
	// never get in.
	bool wait(int timeoutMs) {
		return ZlTest::waitUntil(
			[this]() {
				std::lock_guard<std::mutex> lock(mutex);
				return arrived;
			},
			timeoutMs);
	}
};

class PackageTest : public ::testing::Test {
protected:
	void SetUp() override {
		// Switching packages needs no server, so the request gets no client here.
		request = IVersionRequest::allocVersionRequest(nullptr, 4);
		ASSERT_FALSE(request->start(IVersion::Version("1.5.0.0"), IVersionRequest::RestartCallback(),
									IVersionRequest::StopCallback(), cache())
						 .error());
	}

	std::string cache() const { return folder.file("cache"); }
	std::string target() const { return folder.file("target"); }

	// Two results are kept apart: the direct return says whether the switch was accepted, the
	// callback brings its outcome. On a timeout the code is still its initial 0, so the failed
	// expectation on wait() is what marks the test.
	int switchTo(const std::shared_ptr<IPackage>& package, const std::string& into) {
		auto answer = std::make_shared<Answer>();
		EXPECT_FALSE(request->switchVersion(package, into, IVersionRequest::SwitchCallback([answer](const ErrorInfo& result) {
			answer->set(result.errorCode(), result.errorMessage());
		})).error());
		EXPECT_TRUE(answer->wait(10000));
		return answer->code;
	}

	// Declared before the request so that it is destroyed after it; the folders outlive their
	// user.
	ZlTest::TempDir folder{"kvoupdater"};
	std::shared_ptr<IVersionRequest> request;
};

TEST(UpdaterVersionTest, ReadsItsTextPartByPart) {
	IVersion::Version version("1.4.7.12.beta");
	EXPECT_EQ(version.Major, 1);
	EXPECT_EQ(version.Minor, 4);
	EXPECT_EQ(version.OEM, 7);
	EXPECT_EQ(version.Build, 12);
	EXPECT_EQ(version.Revision, "beta");
	IVersion::Version partial("2.x");
	EXPECT_EQ(partial.Major, 2);
	EXPECT_EQ(partial.Minor, 0);
	EXPECT_EQ(partial.toString(), "2.0.0.0");
	// The first differing part decides: 4 is below 5, whatever the larger parts after it say.
	EXPECT_TRUE(IVersion::Version("1.4.9.9") < IVersion::Version("1.5.0.0"));
}

TEST_F(PackageTest, FindsThePackageOfTheSystemAndVersion) {
	// Just b-new fits the lookup below: a-old has another version, c-other has 1 where 2 is asked
	// for, and d-broken has a manifest that does not parse. The broken one must be passed over
	// without ending the search.
	RolesTest::writePackage(cache() + "/a-old", "1.4.0.0", 2, 64, {{"Muralon", "old"}});
	RolesTest::writePackage(cache() + "/b-new", "1.5.0.0", 2, 64, {{"Muralon", "new"}});
	RolesTest::writePackage(cache() + "/c-other", "1.5.0.0", 1, 64, {{"Muralon.exe", "win"}});
	ZlTest::writeTextFile(cache() + "/d-broken/package.json", "{");

	std::shared_ptr<IPackage> package = request->getPackage(2, 64, 0, 2, 0, IVersion::Version("1.5.0.0"));
	ASSERT_TRUE(package != nullptr);
	EXPECT_EQ(package->folder(), cache() + "/b-new");
	EXPECT_EQ(package->version().toString(), "1.5.0.0");
	EXPECT_TRUE(request->getPackage(2, 32, 0, 2, 0, IVersion::Version("1.5.0.0")) == nullptr);
	EXPECT_TRUE(request->getPackage(2, 64, 0, 2, 0, IVersion::Version("1.6.0.0")) == nullptr);
}

TEST_F(PackageTest, InstallsEveryFileAndRecordsTheVersion) {
	// The third value marks a file as executable: the program must arrive with the owner's execute
	// bit and the library without it. The library's path also requires a subfolder to be made in
	// the target.
	RolesTest::writePackage(cache() + "/p", "1.5.0.0", 2, 64,
							{{"Muralon", "program", true}, {"lib/helper.so", "library", false}});
	std::shared_ptr<IPackage> package = request->getPackage(2, 64, 0, 2, 0, IVersion::Version("1.5.0.0"));
	ASSERT_TRUE(package != nullptr);
	ASSERT_EQ(switchTo(package, target()), 0);
	EXPECT_EQ(ZlTest::readTextFile(target() + "/Muralon"), "program");
	EXPECT_EQ(ZlTest::readTextFile(target() + "/lib/helper.so"), "library");
	struct stat info;
	ASSERT_EQ(::stat((target() + "/Muralon").c_str(), &info), 0);
	EXPECT_NE(info.st_mode & S_IXUSR, 0u);
	ASSERT_EQ(::stat((target() + "/lib/helper.so").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & S_IXUSR, 0u);

	// Installed once, the same version is refused.
	EXPECT_EQ(switchTo(package, target()), UpdateError_VersionExists);
	// The target already holds a version here, yet a null package gets its own error and not the
	// one for an existing version.
	EXPECT_EQ(switchTo(nullptr, target()), UpdateError_NoPackage);
}

// One way to spoil a good package. alter may edit the manifest, which the test then writes back,
// or change files in the package folder itself.
struct SwitchCase {
	std::string name;
	std::function<void(const std::string& folder, nlohmann::json& manifest)> alter;
	int expected;
};

// Found by GoogleTest when it prints a parameter; otherwise a failure would show the raw bytes of
// the struct.
void PrintTo(const SwitchCase& switchCase, std::ostream* out) { *out << switchCase.name; }

class SwitchCheckTest : public PackageTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchCheckTest, ABadPackageIsRefusedBeforeAnythingIsWritten) {
	std::string package = cache() + "/p";
	nlohmann::json manifest = RolesTest::writePackage(package, "1.5.0.0", 2, 64, {{"Muralon", "program", true}});
	std::shared_ptr<IPackage> found = request->getPackage(2, 64, 0, 2, 0, IVersion::Version("1.5.0.0"));
	ASSERT_TRUE(found != nullptr);
	GetParam().alter(package, manifest);
	// A null manifest means that the case has written its own package.json, which must not be
	// replaced.
	if (!manifest.is_null()) ZlTest::writeTextFile(package + "/package.json", manifest.dump());

	// The target lies one level deeper so that "../evil" would land in target()/evil, inside the
	// temporary folder, where the last check can look for it.
	EXPECT_EQ(switchTo(found, target() + "/inner"), GetParam().expected);
	EXPECT_FALSE(std::filesystem::exists(target() + "/inner/Muralon"));
	EXPECT_FALSE(std::filesystem::exists(target() + "/evil"));
}

INSTANTIATE_TEST_SUITE_P(
	Packages, SwitchCheckTest,
	::testing::Values(
		SwitchCase{"malformed_manifest",
				   [](const std::string& folder, nlohmann::json& manifest) {
					   // Keeps the test from writing a valid manifest over the cut-off one below.
					   manifest = nullptr;
					   ZlTest::writeTextFile(folder + "/package.json", "{\"product\": ");
				   },
				   UpdateError_PackageFormat},
		SwitchCase{"another_product", [](const std::string&, nlohmann::json& manifest) { manifest["product"] = "Other"; },
				   UpdateError_NotSetupPackage},
		SwitchCase{"another_version", [](const std::string&, nlohmann::json& manifest) { manifest["version"] = "1.5.0.1"; },
				   UpdateError_VersionMismatch},
		SwitchCase{"altered_file",
				   [](const std::string& folder, nlohmann::json&) { ZlTest::writeTextFile(folder + "/Muralon", "changed"); },
				   UpdateError_PackageDamaged},
		SwitchCase{"missing_file",
				   [](const std::string& folder, nlohmann::json&) { std::filesystem::remove(folder + "/Muralon"); },
				   UpdateError_PackageDamaged},
		SwitchCase{"path_climbing_out",
				   [](const std::string&, nlohmann::json& manifest) { manifest["files"].push_back({{"path", "../evil"}, {"md5", "x"}}); },
				   UpdateError_PackageFormat},
		SwitchCase{"absolute_path",
				   [](const std::string&, nlohmann::json& manifest) {
					   // The file is absent from the package and "x" is no MD5 digest, yet a
					   // format error is expected, not a damaged package: the path must be judged
					   // before the contents.
					   manifest["files"].push_back({{"path", "/tmp/evil"}, {"md5", "x"}});
				   },
				   UpdateError_PackageFormat}),
	[](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// Brings up the chain a version request needs, each part built on the ones before: central,
// worker, system, client.
class ServerVersionTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_TRUE(central.start("1.4.2.0"));
		worker = std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(1));
		system = std::make_shared<Zelmora::MQ::ZLSystem>(worker, Zelmora::MQ::KvoProtoZLMQRoleType_HostSDK, "updater-host");
		client = std::make_shared<Zelmora::MQ::ZLMQConnectionClient>(worker, system, Zelmora::MQ::ConnectionType_Message);
		client->startByServerIp(central.nats.address(), central.nats.port(), false);
		// The connection is made in the background, and a request sent before it exists would be
		// answered as not connected.
		ASSERT_TRUE(ZlTest::waitUntil([&]() { return client->connection() != nullptr; }, 10000));
	}
	// Stops the client while its worker and the central are still there; the members are then
	// destroyed in reverse order, the client first.
	void TearDown() override { client->stop(); }

	RolesTest::CentralFixture central;
	std::shared_ptr<Public::Network::IOWorker> worker;
	std::shared_ptr<Zelmora::MQ::ZLSystem> system;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client;
};

TEST_F(ServerVersionTest, AsksTheServerOverTheClientsConnection) {
	std::shared_ptr<IVersionRequest> request = IVersionRequest::allocVersionRequest(client, 4);
	auto answer = std::make_shared<Answer>();
	auto finals = std::make_shared<std::atomic<int>>(0);
	ASSERT_FALSE(request->requestServerVersion(IVersionRequest::VersionCallback(
		[answer, finals](const std::string& text, const ErrorInfo& result, bool final) {
			// Counted before set(), so the count is already up to date when the wait ends. The
			// counter is atomic because the callback may run on another thread.
			if (final) ++*finals;
			answer->set(result.errorCode(), text);
		})).error());
	ASSERT_TRUE(answer->wait(10000));
	EXPECT_EQ(answer->code, 0);
	EXPECT_EQ(answer->text, "1.4.2.0");
	EXPECT_EQ(finals->load(), 1);
}

TEST_F(ServerVersionTest, WithoutAConnectionTheAnswerIsAFailureAndAfterStopThereIsNone) {
	std::shared_ptr<IVersionRequest> unconnected = IVersionRequest::allocVersionRequest(nullptr, 4);
	auto answer = std::make_shared<Answer>();
	// The failure is expected through the callback, the same way as a real answer, so a caller has
	// one place to handle both.
	unconnected->requestServerVersion(IVersionRequest::VersionCallback(
		[answer](const std::string& text, const ErrorInfo& result, bool) { answer->set(result.errorCode(), text); }));
	ASSERT_TRUE(answer->wait(10000));
	EXPECT_EQ(answer->code, Zelmora::MQ::MQError_NotConnected);

	std::shared_ptr<IVersionRequest> request = IVersionRequest::allocVersionRequest(client, 4);
	ASSERT_FALSE(request->stop().error());
	// After stop() the refusal is the direct return value of -1, for both kinds of call; the empty
	// callbacks show that no answer is expected.
	EXPECT_EQ(request->requestServerVersion(IVersionRequest::VersionCallback()).errorCode(), -1);
	EXPECT_EQ(request->switchVersion(nullptr, "/tmp", IVersionRequest::SwitchCallback()).errorCode(), -1);
}

}  // namespace
