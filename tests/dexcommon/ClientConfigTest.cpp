// The client's folders and the data folder set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DexCommon/ClientCommFun.h"
#include "DexCommon/ClientConfig.h"
#include "DexCommon/ClientDataBase.h"

namespace {

// Gives each test a temporary folder and puts the client folder variable and the static work path
// back afterwards, since both outlive the test.
class ClientConfigTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_TRUE(folder.isValid());
		const char* old = std::getenv("ZL_CLIENT_DIR");
		hadOld = old != nullptr;
		// Copied at once, because the pointer from getenv may become invalid when the variable is
		// set again.
		if (hadOld) oldValue = old;
	}
	void TearDown() override {
		// A variable that was not set before is removed rather than set to empty text, so the two
		// states stay distinct.
		if (hadOld) setenv("ZL_CLIENT_DIR", oldValue.c_str(), 1);
		else unsetenv("ZL_CLIENT_DIR");
		ClientConfig::setAppWorkPath(QString());
	}

	QTemporaryDir folder;
	bool hadOld = false;
	std::string oldValue;
};

}  // namespace

TEST_F(ClientConfigTest, OutputPathComesFromTheEnvironmentWithoutTrailingSeparatorAndIsCreated) {
	QString wanted = folder.path() + "/client";
	// Two separators at the end, so removing just one would not be enough. The folder does not
	// exist yet and the call has to create it.
	setenv("ZL_CLIENT_DIR", (wanted + "//").toStdString().c_str(), 1);
	EXPECT_EQ(ClientConfig::getClientOutputPath(), wanted);
	EXPECT_TRUE(QFileInfo(wanted).isDir());
}

TEST_F(ClientConfigTest, OutputPathDoesNotDependOnTheAccountsHomeOrSession) {
	setenv("ZL_CLIENT_DIR", folder.path().toStdString().c_str(), 1);
	QString first = ClientConfig::getClientOutputPath();
	// All three point to a different account; the path must still equal the first result, because
	// the client folder variable alone decides.
	setenv("HOME", "/nonexistent/other-user", 1);
	setenv("XDG_DATA_HOME", "/nonexistent/other-data", 1);
	setenv("USER", "someone-else", 1);
	EXPECT_EQ(ClientConfig::getClientOutputPath(), first);
}

TEST_F(ClientConfigTest, WorkPathGetsOneTrailingSeparatorAndIsTheResourceRootWithoutSkin) {
	ClientConfig::setAppWorkPath(folder.path());
	EXPECT_EQ(ClientConfig::getAppWorkPath(), folder.path() + "/");
	// A path that already ends in a separator must not get a second one.
	ClientConfig::setAppWorkPath(folder.path() + "/");
	EXPECT_EQ(ClientConfig::getAppWorkPath(), folder.path() + "/");
	// The resource path comes back without the separator that the work path carries.
	EXPECT_EQ(ClientConfig::getResourcesPath(), folder.path());
}

TEST_F(ClientConfigTest, LooksNeedAnApplicationObject) {
	// This fixture creates no application, so style sheets and fonts are refused with false and 0
	// instead of reaching into Qt's widgets.
	EXPECT_FALSE(ClientConfig::loadAllQss());
	EXPECT_EQ(ClientConfig::loadFont(), 0);
}

TEST_F(ClientConfigTest, UserDatabaseAndVersionFoldersLieInTheOutputPath) {
	setenv("ZL_CLIENT_DIR", folder.path().toStdString().c_str(), 1);
	ClientDataBase database;
	EXPECT_TRUE(database.initUserDatabase());
	EXPECT_TRUE(QFileInfo(folder.path() + "/db").isDir());
	ClientCommFun common;
	EXPECT_EQ(common.newestClientPath(), folder.path() + "/versions");
}
