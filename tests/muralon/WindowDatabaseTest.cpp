#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppTestFixture.h"
#include "Base/SqlDB.h"
#include "Plinth/SQLite.h"

using namespace Zelmora::Protocol;
using namespace WidgetTest;
using Public::Plinth::SqlDB_Sql;
using Public::Plinth::Value;

namespace {

std::string databaseFile(const std::string& screenId) { return clientFolder() + "/db/mu_" + screenId + ".db"; }

// A second connection to a screen's database file, as another process would open it.
class DatabaseFile {
public:
	explicit DatabaseFile(const std::string& path) : connection(path, true) { connected = connection.connect(); }

	bool exec(const std::string& statement) { return connection.exec(SqlDB_Sql(statement)); }
	std::vector<int64_t> column(const std::string& statement) {
		std::vector<int64_t> values;
		std::shared_ptr<Public::Plinth::SqlDB_Recordset> rows = connection.query(SqlDB_Sql(statement), true);
		while (rows) {
			std::shared_ptr<Public::Plinth::SqlDB_Row> row = rows->nextRow(50, 0);
			if (!row) break;
			values.push_back(row->nextFiled().toInt64());
		}
		return values;
	}
	// Counts every row the display writes, with the wall-clock millisecond it was written.
	bool countSaves() {
		return exec("CREATE TABLE Saves(atMs INTEGER);") &&
			   exec("CREATE TRIGGER counted AFTER INSERT ON WindowInfos BEGIN INSERT INTO Saves VALUES "
					"(CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)); END;");
	}
	std::vector<int64_t> saves() { return column("SELECT atMs FROM Saves ORDER BY atMs;"); }

	Public::Plinth::SQLiteConnection connection;
	bool connected = false;
};

// The screen's file was made before the display process starts.
class ExistingDatabaseTest : public AppTestFixture {
public:
	void SetUp() override {
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string id = std::string(test->test_suite_name()) + "." + test->name();
		std::filesystem::create_directories(clientFolder() + "/db");
		{
			DatabaseFile file(databaseFile(id));
			ASSERT_TRUE(file.connected);
			ASSERT_TRUE(file.exec("CREATE TABLE WindowInfos(Id char(128) primary key not null, Value BLOB);"));
			ASSERT_TRUE(file.exec("INSERT INTO WindowInfos VALUES('" + id + "', 'kept');"));
		}
		AppTestFixture::SetUp();
	}
};

using WindowDatabaseTest = AppTestFixture;

TEST_F(WindowDatabaseTest, ANewFileGetsTheTable) {
	ASSERT_TRUE(std::filesystem::is_regular_file(databaseFile(screenId)));
	DatabaseFile file(databaseFile(screenId));
	EXPECT_EQ(file.column("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='WindowInfos';"),
			  std::vector<int64_t>{1});
	EXPECT_EQ(file.column("SELECT count(*) FROM WindowInfos;"), std::vector<int64_t>{0});
}

TEST_F(ExistingDatabaseTest, AnExistingFileIsOpenedUnchanged) {
	DatabaseFile file(databaseFile(screenId));
	EXPECT_EQ(file.column("SELECT count(*) FROM WindowInfos WHERE CAST(Value AS TEXT)='kept';"), std::vector<int64_t>{1});
}

TEST_F(WindowDatabaseTest, NoSaveWithoutAChangeThenOneAtOnceAndOnePerSecond) {
	DatabaseFile file(databaseFile(screenId));
	ASSERT_TRUE(file.countSaves());
	processFor(1300);
	EXPECT_TRUE(file.saves().empty());

	addLivePanes(2);
	// At the change, then about every 1000 ms, although nothing changed since.
	ASSERT_TRUE(processUntil([&] { return file.saves().size() >= 3; }, 6000));
	std::vector<int64_t> saves = file.saves();
	for (size_t i = 1; i < saves.size(); ++i) {
		EXPECT_GE(saves[i] - saves[i - 1], 950) << "never sooner than a second, save " << i;
		EXPECT_LE(saves[i] - saves[i - 1], 1600) << "the first tick after a second, save " << i;
	}
}

TEST_F(WindowDatabaseTest, ASavedLayoutIsRecoveredByTheNextProcessOfTheScreen) {
	addLivePanes(3);
	DatabaseFile file(databaseFile(screenId));
	ASSERT_TRUE(processUntil([&] { return file.column("SELECT count(*) FROM WindowInfos;") == std::vector<int64_t>{1}; }));
	std::vector<std::string> ids;
	for (PlayWindowPane* pane : panes()) ids.push_back(pane->windowPaneId());

	app.reset();
	app = std::make_shared<App>(createInfo, "Command Test Muralon");
	app->start(true, std::string());
	ASSERT_TRUE(panes().isEmpty());
	// The first successful login restores, once.
	app->onLoginResult(Public::Plinth::ErrorInfo(), ZLProtoLoginResponse());
	ASSERT_EQ(panes().size(), 3);
	for (int i = 0; i < 3; ++i) EXPECT_EQ(panes()[i]->windowPaneId(), ids[i]);
	EXPECT_TRUE(container()->isVisible()) << "placed by the login";
	ZLProtoMuralonWindowInfos none;
	app->executeCommand(command(3, &none), reply);
	app->onLoginResult(Public::Plinth::ErrorInfo(), ZLProtoLoginResponse());
	EXPECT_TRUE(panes().isEmpty()) << "not restored again";
}

TEST_F(WindowDatabaseTest, WithoutRecoverTheRowIsWrittenButNeverRead) {
	addLivePanes(2);
	DatabaseFile file(databaseFile(screenId));
	ASSERT_TRUE(processUntil([&] { return file.column("SELECT count(*) FROM WindowInfos;") == std::vector<int64_t>{1}; }));
	app.reset();
	app = std::make_shared<App>(createInfo, "Command Test Muralon");
	app->start(false, std::string());
	app->onLoginResult(Public::Plinth::ErrorInfo(), ZLProtoLoginResponse());
	EXPECT_TRUE(panes().isEmpty());
}

TEST_F(WindowDatabaseTest, ARowThatDoesNotParseRestoresAnEmptyView) {
	DatabaseFile file(databaseFile(screenId));
	ASSERT_TRUE(file.exec("INSERT INTO WindowInfos VALUES('" + screenId + "', x'00ff7b');"));
	addLivePanes(2);
	app->wallWindow()->recoverWindowInfos();
	EXPECT_TRUE(panes().isEmpty());
}

TEST_F(WindowDatabaseTest, NoRowRestoresNothing) {
	addLivePanes(2);
	app->wallWindow()->recoverWindowInfos();
	EXPECT_EQ(panes().size(), 2);
}

}  // namespace
