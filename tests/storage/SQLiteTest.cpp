/*
 * Runs the SQLite connection classes against real database files and private temporary databases.
 * The usual path is connect, run the creation script, save rows with bound values, then read them
 * back through a recordset row by row and column by column. Tests on the window table share a
 * fixture that does the first two steps; the others set up their own connection. Durability is
 * checked with a second process, which receives its bytes as hex and answers with an exit code.
 */
#include "Plinth/SQLite.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "StorageTestSupport.h"

using namespace Public::Plinth;
using StorageTest::TempDir;

// POSIX leaves this declaration to the program; it is passed on so that the helper inherits the
// test's environment.
extern char** environ;

namespace {

// The window database's creation script, byte for byte.
const char* kCreateScript =
	"drop table if exists WindowInfos;\r\ncreate table WindowInfos\r\n(\r\n\tId \t\t\t   \t\tchar(128) primary key  "
	"not null,\r\n\tValue\t\t\t\tBLOB\r\n);\r\n";
// Each question mark takes the next value streamed into the statement with <<, so the order of the
// values is the order of the marks.
const char* kDelete = "DELETE FROM WindowInfos WHERE Id=?;";
const char* kReplace = "REPLACE INTO WindowInfos(Id,Value) Values(?,?);";
const char* kSelect = "SELECT * FROM WindowInfos WHERE Id=?;";

// NUL, bytes that are not UTF-8, and a quote.
const std::string kAwkwardBytes("a\0b\xff\xfe\xc3'\x80z", 9);

// The object comes back unconnected, so callers must call connect() before anything else. The 1000
// is what getSyncTimes() later reports.
std::shared_ptr<SQLiteFileMemeroyShared> openWindowDatabase(const std::string& path) {
	return std::make_shared<SQLiteFileMemeroyShared>(path, "", true, 1000, CharsetEncoding_UTF8);
}

// Delete and replace are two separate exec calls, not one batch, and the replace is skipped if the
// delete failed. The value is wrapped in SQLBlobValue so that it is bound as a BLOB and not as
// text.
bool saveRow(SqlDB_Connection& database, const std::string& id, const std::string& bytes) {
	bool deleted = database.exec(SqlDB_Sql(kDelete) << Value(id));
	SqlDB_Sql replace(kReplace);
	replace << Value(id) << SQLBlobValue(Value(bytes));
	return deleted && database.exec(replace, nullptr);
}

// Every row of the select, as (id, bytes) pairs, read the way the wall window does.
std::vector<std::pair<std::string, std::string>> loadRows(SqlDB_Connection& database, const std::string& id) {
	std::vector<std::pair<std::string, std::string>> rows;
	std::shared_ptr<SqlDB_Recordset> result = database.query(SqlDB_Sql(kSelect) << Value(id), true);
	EXPECT_TRUE(result != nullptr);
	// EXPECT_TRUE records a failure but does not stop the function, so the null case still has to
	// leave before the loop.
	if (!result) return rows;
	while (std::shared_ptr<SqlDB_Row> row = result->nextRow(50, 0)) {
		// Each call moves on to the next column, so Id must be read before Value. Two separate
		// statements fix that order; as arguments of one call they could be evaluated either way
		// round.
		Value first = row->nextFiled();
		Value second = row->nextFiled();
		EXPECT_TRUE(row->nextFiled().empty()) << "two columns only";
		rows.emplace_back(first.toString(""), second.toBuffer("").toStdString());
	}
	return rows;
}

unsigned tableCount(SqlDB_Connection& database, const std::string& table) {
	// sqlite_master holds one row per table, so the result is 1 or 0. The table name can be bound
	// because it is compared as a string here, not used as an identifier.
	return database.count(SqlDB_Sql("SELECT name FROM sqlite_master WHERE type='table' AND name=?") << Value(table),
						  true);
}

// Makes any bytes fit for a command line, where a NUL would end the argument: 'a' followed by NUL
// becomes "6100". The loop variable is unsigned because a negative char would index outside
// digits; 0xc3 gives 12 and 3, thus "c3".
std::string hex(const std::string& bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string text;
	for (unsigned char byte : bytes) {
		text.push_back(digits[byte >> 4]);
		text.push_back(digits[byte & 0xF]);
	}
	return text;
}

// Starts the helper, waits for it and returns its exit code. -1 means it could not be started or
// waited for, or that it did not exit normally, which cannot be mistaken for one of the helper's
// own codes 0 to 6.
int runHelper(const std::vector<std::string>& arguments) {
	std::vector<char*> argv;
	std::string program = STORAGE_SQLITE_HELPER;
	argv.push_back(&program[0]);
	// posix_spawn wants pointers to writable characters, so the arguments are copied. The vector
	// is complete before addresses are taken from it, since growing it could move the strings.
	std::vector<std::string> copies = arguments;
	for (std::string& argument : copies) argv.push_back(&argument[0]);
	// The argument list has to end with a null pointer.
	argv.push_back(nullptr);
	pid_t pid = 0;
	if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
	int status = 0;
	if (waitpid(pid, &status, 0) != pid) return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder,
// file and empty table.
class WindowDatabase : public ::testing::Test {
protected:
	void SetUp() override {
		path = dir.file("mu_screen.db");
		database = openWindowDatabase(path);
		// A fatal failure in SetUp keeps the test body from running, so tests may use the database
		// without checking it again.
		ASSERT_TRUE(database->connect());
		ASSERT_TRUE(database->exec(SqlDB_Sql(kCreateScript)));
	}

	// Members are destroyed in reverse order, so the fixture lets go of the database before the
	// folder object is destroyed.
	TempDir dir;
	std::string path;
	std::shared_ptr<SQLiteFileMemeroyShared> database;
};

}  // namespace

TEST(SQLiteConnect, CreatesTheFileOnlyWhenAsked) {
	TempDir dir;
	std::string path = dir.file("mu_1.db");
	// This has to come before the creating connection below, otherwise the file would exist and
	// the refusal could not be seen.
	SQLiteConnection refusing(path, false, CharsetEncoding_UTF8);
	EXPECT_FALSE(refusing.connect());
	EXPECT_FALSE(StorageTest::exists(path));

	auto database = openWindowDatabase(path);
	EXPECT_EQ(database->databaseName(), path);
	EXPECT_EQ(database->charset(), CharsetEncoding_UTF8);
	EXPECT_EQ(database->getSyncTimes(), 1000u);
	ASSERT_TRUE(database->connect());
	EXPECT_TRUE(StorageTest::exists(path));
	EXPECT_TRUE(database->connect()) << "connecting again keeps the connection";
	EXPECT_TRUE(database->disconnect());
	EXPECT_FALSE(database->exec(SqlDB_Sql("create table T(x)"))) << "not connected any more";
}

TEST(SQLiteConnect, RefusesWhatIsNotADatabaseAndMissingFolders) {
	TempDir dir;
	std::string text = dir.file("notes.db");
	StorageTest::writeFile(text, std::string(2048, 'n'));
	// SQLite looks at a file's header only on first access, so connect() has to read from the file
	// to notice that this is plain text. The content is compared afterwards to show that the
	// refused file was not overwritten.
	EXPECT_FALSE(openWindowDatabase(text)->connect());
	EXPECT_EQ(StorageTest::readFile(text), std::string(2048, 'n'));
	// Permission to create covers the database file, not the folder it should lie in.
	EXPECT_FALSE(openWindowDatabase(dir.file("missing/mu_1.db"))->connect());
}

TEST(SQLiteConnect, AKeyIsRefusedRatherThanIgnored) {
	TempDir dir;
	std::string path = dir.file("secret.db");
	SQLiteFileMemeroyShared database(path, "key", true, 1000, CharsetEncoding_UTF8);
	// Creating is allowed here, so the absent file shows that the refusal holds even where a new
	// database could have been made.
	EXPECT_FALSE(database.connect());
	EXPECT_FALSE(StorageTest::exists(path)) << "nothing stored in clear";
}

TEST_F(WindowDatabase, CreationScriptRunsWhole) {
	EXPECT_EQ(tableCount(*database, "WindowInfos"), 1u);
	std::shared_ptr<SqlDB_Recordset> columns = database->query(SqlDB_Sql("PRAGMA table_info(WindowInfos)"), true);
	std::vector<std::string> names;
	while (std::shared_ptr<SqlDB_Row> row = columns->nextRow(50, 0)) {
		row->nextFiled();
		names.push_back(row->nextFiled().toString(""));
	}
	EXPECT_EQ(names, (std::vector<std::string>{"Id", "Value"}));

	// The row is there to make the second run visible: it must disappear while the table itself
	// can still be queried.
	ASSERT_TRUE(saveRow(*database, "s", "x"));
	ASSERT_TRUE(database->exec(SqlDB_Sql(kCreateScript))) << "runs again on an existing table";
	EXPECT_TRUE(loadRows(*database, "s").empty()) << "the first statement dropped the table";
}

TEST_F(WindowDatabase, BlobRoundTripKeepsEveryByte) {
	ASSERT_TRUE(saveRow(*database, "screen-7", kAwkwardBytes));
	// One byte longer than the first save, 10 instead of 9, so an old value would show. A value
	// cut at the NUL would come back as just "a".
	ASSERT_TRUE(saveRow(*database, "screen-7", kAwkwardBytes + "2")) << "a second save replaces the row";
	// A row under another Id shows that select and delete touch the requested row alone.
	ASSERT_TRUE(saveRow(*database, "other", "o"));
	auto rows = loadRows(*database, "screen-7");
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows[0].first, "screen-7");
	EXPECT_EQ(rows[0].second, kAwkwardBytes + "2");
	EXPECT_TRUE(loadRows(*database, "none").empty());

	ASSERT_TRUE(database->exec(SqlDB_Sql(kDelete) << Value("screen-7")));
	EXPECT_TRUE(loadRows(*database, "screen-7").empty());
	EXPECT_EQ(loadRows(*database, "other").size(), 1u);
}

TEST_F(WindowDatabase, BoundValuesStayData) {
	// Pasted into the SQL text, the quote would end the literal and the rest would run as a
	// statement. Bound as a value, the whole string is simply the Id, which is why looking up "x"
	// finds nothing.
	const std::string hostile = "x'; DROP TABLE WindowInfos; --";
	ASSERT_TRUE(saveRow(*database, hostile, "payload"));
	EXPECT_EQ(tableCount(*database, "WindowInfos"), 1u);
	auto rows = loadRows(*database, hostile);
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows[0].first, hostile);
	EXPECT_TRUE(loadRows(*database, "x").empty());
}

TEST_F(WindowDatabase, FailingScriptChangesNothing) {
	ASSERT_TRUE(saveRow(*database, "kept", "k"));
	SqlDB_Sql script(
		"create table Extra(x);\n"
		"insert into Extra values(?);\n"
		"DELETE FROM WindowInfos;\n"
		"insert into Missing values(1);\n");
	script << Value(1);
	// The last statement names a table that does not exist, so the script fails. Creating Extra
	// and emptying WindowInfos must both be undone, which works because SQLite's transactions also
	// cover table creation.
	EXPECT_FALSE(database->exec(script));
	EXPECT_EQ(tableCount(*database, "Extra"), 0u);
	EXPECT_EQ(loadRows(*database, "kept").size(), 1u);

	std::vector<SqlDB_Sql> batch;
	// The valid delete stands first, so a batch that kept the work done before the error would
	// lose the row.
	batch.push_back(SqlDB_Sql(kDelete) << Value("kept"));
	batch.push_back(SqlDB_Sql("syntax error here"));
	EXPECT_FALSE(database->exec(batch));
	EXPECT_EQ(loadRows(*database, "kept").size(), 1u) << "a batch is one transaction too";
}

TEST_F(WindowDatabase, ValueCountMustMatchTheParameters) {
	// SQLite itself treats a parameter without a value as NULL, so without a count check this
	// would store a row with a NULL Value. The last line of the test makes sure no such row
	// appeared.
	EXPECT_FALSE(database->exec(SqlDB_Sql(kReplace) << Value("only-id")));
	EXPECT_FALSE(database->exec(SqlDB_Sql(kDelete) << Value("a") << Value("b")));
	EXPECT_TRUE(loadRows(*database, "only-id").empty());
}

TEST_F(WindowDatabase, ParametersAreBoundAcrossStatementsInOrder) {
	SqlDB_Sql script(
		"INSERT INTO WindowInfos(Id,Value) VALUES(?,?);\n"
		"INSERT INTO WindowInfos(Id,Value) VALUES(?,?);");
	// The first insert takes "a" and "1", the second continues with "b" and "2". The change count
	// is the sum over the script, 1 + 1 = 2.
	script << Value("a") << SQLBlobValue(Value("1")) << Value("b") << SQLBlobValue(Value("2"));
	unsigned changed = 0;
	ASSERT_TRUE(database->exec(script, &changed));
	EXPECT_EQ(changed, 2u);
	EXPECT_EQ(loadRows(*database, "a")[0].second, "1");
	EXPECT_EQ(loadRows(*database, "b")[0].second, "2");

	std::list<SqlDB_Sql> batch{SqlDB_Sql(kDelete) << Value("a"), SqlDB_Sql(kDelete) << Value("b")};
	// The counter still holds 2 from the script; it must be set anew and not added to, or it would
	// read 4.
	ASSERT_TRUE(database->exec(batch, &changed));
	EXPECT_EQ(changed, 2u);
}

TEST(SQLiteRows, ColumnsKeepTheirTypesAndReadLeftToRight) {
	SQLiteConnection database;  // private temporary database
	ASSERT_TRUE(database.connect());
	// The columns have no declared type, so SQLite keeps each value in the type it was bound with.
	// The create statement has no parameters, so all four values go to the insert.
	ASSERT_TRUE(database.exec(SqlDB_Sql("create table T(i, r, t, b, n); insert into T values(?,?,?,?,NULL)")
							  << Value(42) << Value(2.5) << Value("text") << SQLBlobValue(Value(""))));

	// The recordset is a temporary that is released at the end of this statement, so the row must
	// stay readable without the caller holding it.
	std::shared_ptr<SqlDB_Row> row = database.query(SqlDB_Sql("select * from T"), true)->nextRow(50, 0);
	ASSERT_TRUE(row != nullptr);
	EXPECT_EQ(row->filedCount(), 5u);
	Value integer = row->nextFiled();
	EXPECT_EQ(integer.type(), Value::Type_Int);
	EXPECT_EQ(integer.toInt64(), 42);
	double real = 0;
	EXPECT_TRUE(row->nextFiled(real));
	EXPECT_DOUBLE_EQ(real, 2.5);
	// Moves the same position as nextFiled(), so this is the third column and the next call reads
	// the fourth.
	SqlDB_Row::FiledInfo text = row->nextFiledInfo();
	EXPECT_EQ(text.name, "t");
	EXPECT_EQ(text.value.toString(""), "text");
	// SQLite returns a null pointer for a BLOB of length zero, so the column's type, not the
	// pointer, has to tell it from NULL.
	Value blob = row->nextFiled();
	EXPECT_EQ(blob.type(), Value::Type_Buffer) << "an empty BLOB stays a BLOB, not NULL";
	EXPECT_EQ(blob.toBuffer("").length(), 0u);
	EXPECT_TRUE(row->nextFiled().empty()) << "NULL";
	EXPECT_TRUE(row->nextFiled().empty()) << "past the last column";

	// Back to the first column, to read the same values through the typed forms, which return
	// false when a value does not convert.
	row->rewind();
	float single = 0;
	EXPECT_TRUE(row->nextFiled(single)) << "an INTEGER reads as a number";
	EXPECT_FLOAT_EQ(single, 42.0f);
	std::string asText;
	EXPECT_TRUE(row->nextFiled(asText));
	EXPECT_EQ(asText, "2.5");
	double notNumber = 0;
	// A failed conversion still uses up the column: the next read gets the BLOB and the one after
	// it the NULL.
	EXPECT_FALSE(row->nextFiled(notNumber)) << "'text' is no number";
	SharedBuffer bytes;
	EXPECT_TRUE(row->nextFiled(bytes));
	EXPECT_FALSE(row->nextFiled(asText)) << "NULL is no text";
}

TEST(SQLiteRows, SteppingRecordsetAndSkippedRows) {
	SQLiteConnection database;
	ASSERT_TRUE(database.connect());
	ASSERT_TRUE(database.exec(SqlDB_Sql("create table N(v); insert into N values(1),(2),(3),(4)")));
	// Both ways of fetching must give the same rows, whether all are read at once or one step at a
	// time.
	for (bool readAll : {true, false}) {
		SCOPED_TRACE(readAll ? "read all" : "stepping");
		std::shared_ptr<SqlDB_Recordset> rows = database.query(SqlDB_Sql("select v from N order by v"), readAll);
		std::vector<int> seen;
		seen.push_back(rows->nextRow(50, 0)->nextFiled().toInt());
		// The second argument is the number of rows to pass over first: after 1 this skips 2 and
		// returns 3, and the next call returns 4.
		seen.push_back(rows->nextRow(50, 1)->nextFiled().toInt());
		seen.push_back(rows->nextRow(50, 0)->nextFiled().toInt());
		EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
		EXPECT_FALSE(rows->nextRow(50, 0));
		// Asked twice on purpose, because stepping a finished SQLite statement again can start it
		// over and would return 1 once more.
		EXPECT_FALSE(rows->nextRow(50, 0));
	}
	EXPECT_EQ(database.count(SqlDB_Sql("select v from N where v > ?") << Value(1), true), 3u);
}

TEST(SQLiteRows, AFailedQueryYieldsNoRows) {
	SQLiteConnection database;
	std::shared_ptr<SqlDB_Recordset> notConnected = database.query(SqlDB_Sql("select 1"), true);
	// Failure shows as a recordset without rows, not as a null pointer, so a caller can go
	// straight to nextRow().
	ASSERT_TRUE(notConnected != nullptr);
	EXPECT_FALSE(notConnected->nextRow(50, 0));

	ASSERT_TRUE(database.connect());
	// A missing table, two statements in one query and an empty text all end the same way. Several
	// statements are for exec(), which runs scripts.
	for (const char* text : {"select * from Missing", "select 1; select 2", ""}) {
		SCOPED_TRACE(text);
		std::shared_ptr<SqlDB_Recordset> rows = database.query(SqlDB_Sql(text), true);
		ASSERT_TRUE(rows != nullptr);
		EXPECT_FALSE(rows->nextRow(50, 0));
	}
}

TEST(SQLiteRows, SteppingRecordsetOutlivesDisconnect) {
	SQLiteConnection database;
	ASSERT_TRUE(database.connect());
	ASSERT_TRUE(database.exec(SqlDB_Sql("create table N(v); insert into N values(1),(2)")));
	std::shared_ptr<SqlDB_Recordset> rows = database.query(SqlDB_Sql("select v from N order by v"), false);
	// No row has been fetched yet at this point, and both must still arrive, so the recordset
	// cannot rely on the connection staying connected.
	ASSERT_TRUE(database.disconnect());
	ASSERT_TRUE(rows->nextRow(50, 0) != nullptr);
	ASSERT_TRUE(rows->nextRow(50, 0) != nullptr);
	EXPECT_FALSE(rows->nextRow(50, 0));
}

TEST(SQLiteDurability, WrittenByOneProcessReadByTheNext) {
	TempDir dir;
	std::string path = dir.file("mu_screen.db");
	// The file is new, so the helper also creates the table. The script must not be run again in
	// this process, since it starts by dropping that table.
	ASSERT_EQ(runHelper({"write", path, "screen", hex(kAwkwardBytes)}), 0);

	auto database = openWindowDatabase(path);
	ASSERT_TRUE(database->connect());
	auto rows = loadRows(*database, "screen");
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows[0].second, kAwkwardBytes);

	ASSERT_TRUE(saveRow(*database, "screen", "from the test"));
	// For this to succeed the save must be committed and must leave no lock behind that keeps
	// another process from reading.
	EXPECT_EQ(runHelper({"read", path, "screen", hex("from the test")}), 0) << "seen while this connection is open";
	database->disconnect();
	EXPECT_EQ(runHelper({"read", path, "screen", hex("something else")}), 6) << "the helper does check the bytes";
	EXPECT_EQ(runHelper({"write", path, "screen", hex("again")}), 0) << "existing file opened without the script";
	EXPECT_EQ(runHelper({"read", path, "screen", hex("again")}), 0);
}

TEST(SQLiteMaintenance, IntegrityBackupAndRecovery) {
	TempDir dir;
	auto database = openWindowDatabase(dir.file("mu_screen.db"));
	EXPECT_FALSE(database->integrityCheck()) << "not connected";
	ASSERT_TRUE(database->connect());
	ASSERT_TRUE(database->exec(SqlDB_Sql(kCreateScript)));
	ASSERT_TRUE(saveRow(*database, "screen", "original"));
	EXPECT_TRUE(database->integrityCheck());
	EXPECT_TRUE(database->sync());

	std::string copyPath = dir.file("copy.db");
	ASSERT_TRUE(database->backup(copyPath));
	auto copy = openWindowDatabase(copyPath);
	ASSERT_TRUE(copy->connect());
	EXPECT_EQ(loadRows(*copy, "screen")[0].second, "original");

	// Changing the source after the backup gives the recovery something to undo: original,
	// changed, then original again.
	ASSERT_TRUE(saveRow(*database, "screen", "changed"));
	ASSERT_TRUE(database->recovery(copyPath));
	EXPECT_EQ(loadRows(*database, "screen")[0].second, "original");

	auto other = std::make_shared<SQLiteConnection>();
	ASSERT_TRUE(other->connect());
	// This connection never ran the creation script; the backup brings the table along with its
	// rows.
	ASSERT_TRUE(database->backup(other));
	EXPECT_EQ(loadRows(*other, "screen")[0].second, "original");
	ASSERT_TRUE(saveRow(*other, "screen", "from other"));
	ASSERT_TRUE(database->recovery(other));
	EXPECT_EQ(loadRows(*database, "screen")[0].second, "from other");

	// Opening a missing file with creation allowed would give an empty database, and recovering
	// from that would wipe the current rows, so it has to fail instead.
	EXPECT_FALSE(database->recovery(dir.file("missing.db")));
	EXPECT_FALSE(database->backup(std::shared_ptr<SqlDB_Connection>()));
	EXPECT_EQ(loadRows(*database, "screen")[0].second, "from other") << "failed recovery changed nothing";
}

namespace {

// The declared count of one is what allows call() to use arguments[0] without checking the size.
class Twice : public SQLiteFunction {
public:
	int argumentCount() const override { return 1; }
	Value call(const std::vector<Value>& arguments) override { return Value(arguments[0].toInt64() * 2); }
};

class Backwards : public SQLiteCollation {
public:
	// Swapping the operands reverses the sign of the result and so the sort order, while equal
	// strings still compare as 0.
	int compare(const std::string& left, const std::string& right) override { return right.compare(left); }
};

}  // namespace

TEST(SQLiteExtensions, FunctionsAndCollations) {
	SQLiteConnection database;
	// SQLite registers functions per connection, so there is nothing to attach one to before
	// connect().
	EXPECT_FALSE(database.createFunction("twice", std::make_shared<Twice>())) << "not connected";
	ASSERT_TRUE(database.connect());
	ASSERT_TRUE(database.createFunction("twice", std::make_shared<Twice>()));
	EXPECT_FALSE(database.createFunction("nothing", nullptr));
	std::shared_ptr<SqlDB_Row> row = database.query(SqlDB_Sql("select twice(?)") << Value(21), true)->nextRow(50, 0);
	ASSERT_TRUE(row != nullptr);
	EXPECT_EQ(row->nextFiled().toInt(), 42);

	ASSERT_TRUE(database.createCollation("backwards", std::make_shared<Backwards>()));
	// Inserted as a, c, b, so neither the insertion order nor the usual ascending order could
	// produce the expected "cba".
	ASSERT_TRUE(database.exec(SqlDB_Sql("create table W(w); insert into W values('a'),('c'),('b')")));
	std::shared_ptr<SqlDB_Recordset> rows =
		database.query(SqlDB_Sql("select w from W order by w collate backwards"), true);
	std::string order;
	while (std::shared_ptr<SqlDB_Row> next = rows->nextRow(50, 0)) order += next->nextFiled().toString("");
	EXPECT_EQ(order, "cba");
}
