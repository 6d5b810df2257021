/*
 * Tests the SQLite file in which a wall display keeps its layout: how a screen id names the file,
 * when the table is made, when a row is written and when it is read back. Tests look at the file
 * through DatabaseFile, on a connection of their own, and wait with processUntil() because saving
 * hangs on a timer of the wall window. Fixtures that need a certain file or id prepare it first
 * and call AppTestFixture::SetUp() last, since that starts the display.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QEvent>
#include <QTimer>

#include "AppTestFixture.h"
#include "Base/SqlDB.h"
#include "Base/SystemTime.h"
#include "Plinth/RuntimeFolder.h"
#include "Plinth/SQLite.h"

using namespace Zelmora::Protocol;
using namespace WidgetTest;
using Public::Plinth::SqlDB_Sql;
using Public::Plinth::Value;

namespace {

// Fits ids that can stand in a file name as they are, so "screen-1" gives "mu_screen-1.db". Other
// ids get the "mux_" names listed with ScreenIdFileTest.
std::string databaseFile(const std::string& screenId) { return clientFolder() + "/db/mu_" + screenId + ".db"; }

// A second connection to a screen's database file, as another process would open it.
class DatabaseFile {
public:
	explicit DatabaseFile(const std::string& path) : connection(path, true) { connected = connection.connect(); }

	bool exec(const std::string& statement) { return connection.exec(SqlDB_Sql(statement)); }
	// Takes the first field of each row as an integer. A null recordset gives an empty list, which
	// never equals a one-element count, so a polling test simply goes on.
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
	// Counts every row the display writes.
	bool countSaves() {
		// The trigger is part of the file, so it also fires for inserts made on the display's
		// connection. WindowInfos stays at one row per screen however often the layout is saved,
		// while Saves grows by one each time.
		return exec("CREATE TABLE Saves(n INTEGER);") &&
			   exec("CREATE TRIGGER counted AFTER INSERT ON WindowInfos BEGIN INSERT INTO Saves VALUES (1); END;");
	}
	// count(*) gives a row even for an empty table, so an empty list means the read failed; -1
	// keeps that apart from zero saves.
	int64_t saves() {
		std::vector<int64_t> count = column("SELECT count(*) FROM Saves;");
		return count.empty() ? -1 : count.front();
	}

	Public::Plinth::SQLiteConnection connection;
	bool connected = false;
};

// The statement of the table as the display's creation script makes it (SQLite keeps it
// as given, but for the upper-case "CREATE TABLE").
const char scriptTable[] =
	"CREATE TABLE WindowInfos\r\n(\r\n\tId \t\t\t   \t\tchar(128) primary key  not null,\r\n\tValue\t\t\t\tBLOB\r\n)";

// Shows who made a table, since the test's own statement and the creation script differ in their
// text. The name goes into the query as it is, so it must be a plain table name without quotes.
std::string tableStatement(DatabaseFile& file, const std::string& table) {
	std::shared_ptr<Public::Plinth::SqlDB_Recordset> rows =
		file.connection.query(SqlDB_Sql("SELECT sql FROM sqlite_master WHERE type='table' AND name='" + table + "';"), true);
	std::shared_ptr<Public::Plinth::SqlDB_Row> row = rows ? rows->nextRow(50, 0) : nullptr;
	return row ? row->nextFiled().toString() : std::string("<no table>");
}

// The screen's file was made before the display process starts.
class ExistingDatabaseTest : public AppTestFixture {
public:
	void SetUp() override {
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		// Has to be the id under which the display will look for its file, so it is put together
		// from suite and test name before the base fixture runs.
		std::string id = std::string(test->test_suite_name()) + "." + test->name();
		std::filesystem::create_directories(clientFolder() + "/db");
		{
			// The inner block ends this connection before the display opens the file.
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
	// The empty table also shows that starting a display saves nothing by itself.
	EXPECT_EQ(file.column("SELECT count(*) FROM WindowInfos;"), std::vector<int64_t>{0});
}

TEST_F(ExistingDatabaseTest, AnExistingFileIsOpenedUnchanged) {
	DatabaseFile file(databaseFile(screenId));
	// SQLite never treats a BLOB as equal to a TEXT, so the cast makes the comparison hold for
	// either way of storing the value.
	EXPECT_EQ(file.column("SELECT count(*) FROM WindowInfos WHERE CAST(Value AS TEXT)='kept';"), std::vector<int64_t>{1});
	// SQLite stores the statement without its closing semicolon. A table made by the script would
	// show the text of scriptTable here.
	EXPECT_EQ(tableStatement(file, "WindowInfos"), "CREATE TABLE WindowInfos(Id char(128) primary key not null, Value BLOB)")
		<< "not made again";
}

// A file that is there before the display starts, but without the table.
struct TablelessFile {
	std::string name;
	// Makes the file at path.
	std::function<bool(const std::string& path)> make;
};

// gtest calls this to describe a parameter in its messages, in place of dumping the bytes of the
// structure.
void PrintTo(const TablelessFile& c, std::ostream* out) { *out << c.name; }

class TablelessDatabaseTest : public AppTestFixture, public ::testing::WithParamInterface<TablelessFile> {
public:
	void SetUp() override {
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string id = std::string(test->test_suite_name()) + "." + test->name();
		// The names of parameterized tests contain slashes, which would mean folders in a path.
		// The id becomes
		// "Files_TablelessDatabaseTest.GetsTheTableFromTheScriptAndSaves_EmptyFile".
		for (char& c : id) {
			if (c == '/') c = '_';
		}
		std::filesystem::create_directories(clientFolder() + "/db");
		ASSERT_TRUE(GetParam().make(databaseFile(id)));
		AppTestFixture::SetUp();
	}
};

TEST_P(TablelessDatabaseTest, GetsTheTableFromTheScriptAndSaves) {
	DatabaseFile file(databaseFile(screenId));
	ASSERT_TRUE(file.connected);
	EXPECT_EQ(tableStatement(file, "WindowInfos"), scriptTable);
	addLivePanes(2);
	// One row for two panes: the layout of a screen is saved as a whole.
	EXPECT_TRUE(processUntil([&] { return file.column("SELECT count(*) FROM WindowInfos;") == std::vector<int64_t>{1}; }))
		<< "the layout is saved";
	if (GetParam().name == "OtherTables") {
		EXPECT_EQ(file.column("SELECT n FROM Other;"), std::vector<int64_t>{7}) << "the rest of the file stays";
	}
}

INSTANTIATE_TEST_SUITE_P(
	Files, TablelessDatabaseTest,
	::testing::Values(TablelessFile{"EmptyFile",
									[](const std::string& path) {
										// A file of zero bytes is a valid SQLite database without
										// tables.
										std::ofstream file(path, std::ios::binary | std::ios::trunc);
										return file.good();
									}},
					  TablelessFile{"OtherTables",
									[](const std::string& path) {
										DatabaseFile file(path);
										return file.connected && file.exec("CREATE TABLE Other(n INTEGER);") &&
											   file.exec("INSERT INTO Other VALUES(7);");
									}}),
	[](const ::testing::TestParamInfo<TablelessFile>& info) { return info.param.name; });

// Screen ids and the database file each one names in the "db" folder.
struct IdCase {
	std::string name;
	std::string id;
	std::string file;
};

void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

class ScreenIdFileTest : public AppTestFixture, public ::testing::WithParamInterface<IdCase> {
public:
	void SetUp() override {
		// Files of earlier tests must go, because the test ends by expecting exactly one database
		// file. The id is set before the base SetUp, which opens the file for it.
		std::filesystem::remove_all(clientFolder() + "/db");
		screenId = GetParam().id;
		AppTestFixture::SetUp();
	}
};

TEST_P(ScreenIdFileTest, NamesOneFileInTheFolderAndSavesThere) {
	const std::string folder = clientFolder() + "/db";
	const std::string path = folder + "/" + GetParam().file;
	ASSERT_TRUE(std::filesystem::is_regular_file(path)) << GetParam().file;
	addLivePanes(1);
	DatabaseFile file(path);
	EXPECT_TRUE(processUntil([&] { return file.column("SELECT count(*) FROM WindowInfos;") == std::vector<int64_t>{1}; }))
		<< "the layout is saved there";
	std::vector<std::string> entries;
	// Searches the whole client folder and not just "db". SQLite's journal has the extension
	// ".db-journal" and is not counted.
	for (const auto& entry : std::filesystem::recursive_directory_iterator(clientFolder()))
		if (entry.is_regular_file() && entry.path().extension() == ".db") entries.push_back(entry.path().string());
	EXPECT_EQ(entries, std::vector<std::string>{path}) << "no other database file anywhere";
}

// "mu_" + id + ".db" and SQLite's journal beside it, "...-journal", just fit a file name.
const std::string longest(255 - 6 - 8, 'a');

// Ids usable as a file name follow "mu_" unchanged; the others follow "mux_" with the troublesome
// characters as percent codes. The third character keeps both kinds apart, so the id "x_2" with
// its "mu_x_2.db" cannot meet an encoded name. The Nul id passes its length of 3, as the string
// would otherwise end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
	Ids, ScreenIdFileTest,
	::testing::Values(IdCase{"Plain", "screen-1", "mu_screen-1.db"},
					  IdCase{"BlanksQuotesAndDots", "wall \"A\" 1.0", "mu_wall \"A\" 1.0.db"},
					  IdCase{"LikeAnEncodedName", "x_2", "mu_x_2.db"},
					  IdCase{"LongestLiteral", longest, "mu_" + longest + ".db"},
					  IdCase{"Slash", "left/top", "mux_left%2Ftop.db"},
					  IdCase{"ClimbsOut", "../../escape", "mux_%2E.%2F..%2Fescape.db"},
					  IdCase{"Nul", std::string("a\0b", 3), "mux_a%00b.db"},
					  IdCase{"TooLong", longest + "b", "mux_" + Public::Plinth::runtimeFileName(longest + "b") + ".db"}),
	[](const ::testing::TestParamInfo<IdCase>& info) { return info.param.name; });

// Every tick of the wall window's timer, bracketed on the clock the window reads:
// before its handler ran and after, with the saves counted in the file by then.
class TickRecorder : public QObject {
public:
	struct Tick {
		uint64_t beforeMs = 0;
		uint64_t afterMs = 0;
		int64_t saves = 0;
	};

	TickRecorder(QTimer* timer, DatabaseFile& file) : file(file) {
		// The filter sees the timer event before the QTimer emits timeout, so the first time is
		// taken before any handler runs.
		timer->installEventFilter(this);
		// Connected after the window's own handler, so called after it.
		connect(timer, &QTimer::timeout, this, [this] {
			Tick tick;
			tick.beforeMs = beforeMs;
			tick.afterMs = Public::Plinth::Time::getCurrentMilliSecond();
			tick.saves = this->file.saves();
			ticks.push_back(tick);
		});
	}

	bool eventFilter(QObject*, QEvent* event) override {
		if (event->type() == QEvent::Timer) beforeMs = Public::Plinth::Time::getCurrentMilliSecond();
		// False passes the event on; true would swallow it and the window would get no tick.
		return false;
	}

	std::vector<Tick> ticks;

private:
	// Only referred to, so the file must outlive the recorder; the test declares it first for
	// that.
	DatabaseFile& file;
	uint64_t beforeMs = 0;
};

TEST_F(WindowDatabaseTest, NoSaveWithoutAChangeThenOneAtOnceAndOnePerSecond) {
	DatabaseFile file(databaseFile(screenId));
	ASSERT_TRUE(file.countSaves());
	// Direct children only, so that timers of nested widgets are not found.
	QList<QTimer*> timers = app->wallWindow()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
	ASSERT_EQ(timers.size(), 1) << "the wall window's tick";
	TickRecorder recorder(timers.front(), file);
	const std::vector<TickRecorder::Tick>& ticks = recorder.ticks;

	// More than a second of ticks without a change.
	ASSERT_TRUE(processUntil([&] { return ticks.size() >= 13; }, 15000));
	EXPECT_EQ(ticks.back().saves, 0);

	// Adding panes may process events and let ticks through, so the saving tick can lie anywhere
	// from before to after. If both are 13, tick 13 is the first one after the change and has to
	// save.
	size_t before = ticks.size();
	addLivePanes(2);
	size_t after = ticks.size();
	// At the change, then about every second, although nothing changed since.
	ASSERT_TRUE(processUntil([&] { return ticks.size() > after && ticks.back().saves >= 3; }, 15000));
	std::vector<size_t> saving;
	for (size_t i = before; i < ticks.size(); ++i) {
		// The counts are running totals, so the difference to the previous tick is what this tick
		// saved. Totals of 0, 1, 1, 2 mean that the second and the fourth tick saved.
		int64_t previous = i > 0 ? ticks[i - 1].saves : 0;
		ASSERT_LE(ticks[i].saves - previous, 1) << "one row per save, tick " << i;
		if (ticks[i].saves > previous) saving.push_back(i);
	}
	ASSERT_GE(saving.size(), 3u);
	EXPECT_LE(saving.front(), after) << "the first tick after the change saves";
	for (size_t k = 1; k < saving.size(); ++k) {
		// The first check below spans both saving ticks from outer edge to outer edge, which is
		// never shorter than the real gap between the saves, so it must reach 1000.
		const TickRecorder::Tick& last = ticks[saving[k - 1]];
		// The handlers read the clock inside these brackets.
		EXPECT_GE(static_cast<int64_t>(ticks[saving[k]].afterMs - last.beforeMs), 1000)
			<< "never sooner than a second, save " << k;
		// Takes the inner edges, from the end of the last save to the start of the tick before
		// this one, so it is never longer than the real gap. With ticks every 100 ms and a save at
		// 0, the tick at 900 may pass without saving and the one at 1000 may not. For neighbouring
		// ticks the difference is negative, hence the signed type.
		EXPECT_LT(static_cast<int64_t>(ticks[saving[k] - 1].beforeMs - last.afterMs), 1000)
			<< "the first tick a second after the last save saves, save " << k;
	}
}

TEST_F(WindowDatabaseTest, ASavedLayoutIsRecoveredByTheNextProcessOfTheScreen) {
	addLivePanes(3);
	DatabaseFile file(databaseFile(screenId));
	ASSERT_TRUE(processUntil([&] { return file.column("SELECT count(*) FROM WindowInfos;") == std::vector<int64_t>{1}; }));
	std::vector<std::string> ids;
	for (PlayWindowPane* pane : panes()) ids.push_back(pane->windowPaneId());

	// The old App is gone before the new one opens the same file, as with two processes that run
	// one after the other.
	app.reset();
	app = std::make_shared<App>(createInfo, "Command Test Muralon");
	// The first argument asks for recovery. Starting alone restores nothing yet; that waits for
	// the login.
	app->start(true, std::string());
	ASSERT_TRUE(panes().isEmpty());
	// The first successful login restores, once.
	app->onLoginResult(Public::Plinth::ErrorInfo(), ZLProtoLoginResponse());
	ASSERT_EQ(panes().size(), 3);
	for (int i = 0; i < 3; ++i) EXPECT_EQ(panes()[i]->windowPaneId(), ids[i]);
	EXPECT_TRUE(container()->isVisible()) << "placed by the login";
	// An empty window list clears the view, so panes restored a second time would show after the
	// next login.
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
	// Inserted while the table is still empty, since Id is the primary key and a saved layout
	// would already occupy it.
	ASSERT_TRUE(file.exec("INSERT INTO WindowInfos VALUES('" + screenId + "', x'00ff7b');"));
	addLivePanes(2);
	app->wallWindow()->recoverWindowInfos();
	// A row that cannot be read counts as an empty layout and clears the panes. With no row at
	// all, as in the next test, the panes stay.
	EXPECT_TRUE(panes().isEmpty());
}

TEST_F(WindowDatabaseTest, NoRowRestoresNothing) {
	addLivePanes(2);
	app->wallWindow()->recoverWindowInfos();
	EXPECT_EQ(panes().size(), 2);
}

}  // namespace
