/*
 * Provides SQL connections on top of SQLite: scripts that change data run in one transaction,
 * queries hand out rows either read in full or stepped on demand, and whole databases can be
 * copied to or from another connection or file. Application functions and collations can be
 * registered on the open handle. The handle lives in a shared Database: the connection's mutex
 * guards only the pointer to it, while the Database's own mutex covers work on the handle.
 * connect() has to succeed first; until then the operations report failure or return an empty
 * recordset.
 */
#include "Plinth/SQLite.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <typeinfo>

#include "Base/Guard.h"
#include "Base/Log.h"
#include "Plinth/Mutex.h"

namespace Public {
namespace Plinth {

namespace {

const unsigned kDefaultBusyTimeoutMs = 1000;

// One open database handle. Recordsets that fetch lazily keep it alive, so a
// disconnect while they live closes the handle only after them.
struct Database {
	sqlite3* handle = nullptr;
	std::string path;
	unsigned busyTimeoutMs = kDefaultBusyTimeoutMs;
	// Serialises transactions and statement steps on the handle.
	Mutex mutex;

	~Database() {
		// A failed open can still leave a handle behind, and it is released here too. close_v2
		// accepts a handle with unfinalised statements and puts off the real close until they are
		// gone.
		if (handle != nullptr) sqlite3_close_v2(handle);
	}
};

// Only SQLite's own message and the file: bound values may hold secrets.
void logFailure(const char* function, int line, const std::string& path, const std::string& what, sqlite3* handle,
				int code) {
	// Without a handle, as when SQLite could not allocate one, only the generic text for the code
	// is available.
	std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
	logPrint(LOG_Level_ERROR, __FILE__, function, line, "sqlite %s on \"%s\" failed: %s (%d)", what, path, message,
			 code);
}

// A macro, so that __FUNCTION__ and __LINE__ name the place that failed and not a helper.
#define LOG_SQLITE_FAILURE(db, what, code) logFailure(__FUNCTION__, __LINE__, (db).path, (what), (db).handle, (code))

// Binds one value at a 1-based parameter index. SQLITE_TRANSIENT makes SQLite copy the bytes
// during the call; text and bytes are locals that are gone before the statement is stepped.
bool bindValue(sqlite3_stmt* statement, int index, const SQLValue& bound) {
	const Value& value = bound.value();
	// The blob mark is tested first and wins over the value's own type, so a marked string is
	// stored as a BLOB and not as TEXT.
	if (bound.isBlob()) {
		SharedBuffer bytes = value.toBuffer("");
		// A null pointer would bind NULL; an empty BLOB stays an empty BLOB.
		const char* data = bytes.length() > 0 ? bytes.buffer() : "";
		return sqlite3_bind_blob64(statement, index, data, bytes.length(), SQLITE_TRANSIENT) == SQLITE_OK;
	}
	switch (value.type()) {
		case Value::Type_Empty:
			return sqlite3_bind_null(statement, index) == SQLITE_OK;
		case Value::Type_String: {
			std::string text = value.toString("");
			return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
				   SQLITE_OK;
		}
		// SQLite has no boolean storage class, so a bool is stored as an integer.
		case Value::Type_Int:
		case Value::Type_Bool:
			return sqlite3_bind_int64(statement, index, value.toInt64()) == SQLITE_OK;
		case Value::Type_Double:
			return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
		case Value::Type_Buffer: {
			SharedBuffer bytes = value.toBuffer("");
			const char* data = bytes.length() > 0 ? bytes.buffer() : "";
			return sqlite3_bind_blob64(statement, index, data, bytes.length(), SQLITE_TRANSIENT) == SQLITE_OK;
		}
	}
	return false;
}

// Binds the statement's parameters from values, starting at next; next moves on.
bool bindParameters(Database& db, sqlite3_stmt* statement, const std::vector<SQLValue>& values, size_t& next) {
	// This is the largest parameter index, not the number of question marks: a named parameter
	// used twice takes one value, while "?5" alone asks for five.
	int needed = sqlite3_bind_parameter_count(statement);
	// With three values and next at 2, a statement needing two gives 4 > 3 and is refused before
	// anything is bound.
	if (next + static_cast<size_t>(needed) > values.size()) {
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
				 "sqlite statement on \"%s\" has %d parameters, %d values left to bind", db.path, needed,
				 static_cast<int>(values.size() - next));
		return false;
	}
	for (int index = 1; index <= needed; ++index) {
		if (!bindValue(statement, index, values[next])) {
			LOG_SQLITE_FAILURE(db, "bind", sqlite3_errcode(db.handle));
			return false;
		}
		++next;
	}
	return true;
}

// One cell copied out of a statement, so a row stays usable after the statement has moved on or
// been finalised. type keeps the SQLite storage class, which tells NULL apart from an empty text.
struct Column {
	int type = SQLITE_NULL;
	std::string name;
	Value value;
};

// Copies the current row. Call it only right after a step returned SQLITE_ROW; the pointers SQLite
// hands out here end with the next step or the finalise.
std::vector<Column> readColumns(sqlite3_stmt* statement) {
	int count = sqlite3_column_count(statement);
	std::vector<Column> columns(static_cast<size_t>(count));
	for (int index = 0; index < count; ++index) {
		Column& column = columns[static_cast<size_t>(index)];
		const char* name = sqlite3_column_name(statement, index);
		column.name = name != nullptr ? name : "";
		// The type has to be read before the value, because an accessor may convert the cell and
		// leave its reported type undefined.
		column.type = sqlite3_column_type(statement, index);
		switch (column.type) {
			case SQLITE_INTEGER:
				column.value = Value(static_cast<long long>(sqlite3_column_int64(statement, index)));
				break;
			case SQLITE_FLOAT:
				column.value = Value(sqlite3_column_double(statement, index));
				break;
			case SQLITE_TEXT: {
				const unsigned char* text = sqlite3_column_text(statement, index);
				// Asked for after the text, so the length is that of the UTF-8 form just fetched.
				// Using the length also keeps text with embedded zero bytes whole.
				int length = sqlite3_column_bytes(statement, index);
				column.value = Value(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
				break;
			}
			case SQLITE_BLOB: {
				const void* bytes = sqlite3_column_blob(statement, index);
				int length = sqlite3_column_bytes(statement, index);
				column.value = Value(SharedBuffer(static_cast<const char*>(bytes), static_cast<size_t>(length)));
				break;
			}
			default:
				break;
		}
	}
	return columns;
}

// A number from an INTEGER, REAL or wholly numeric TEXT column.
bool toFloating(const Column& column, double& number) {
	if (column.type == SQLITE_INTEGER || column.type == SQLITE_FLOAT) {
		number = column.value.toDouble();
		return true;
	}
	if (column.type != SQLITE_TEXT) return false;
	std::string text = column.value.toString("");
	// strtod would consume nothing here and leave end at the end of the text, which the full-match
	// test below would accept as zero.
	if (text.empty()) return false;
	// strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
	// reject a good number.
	errno = 0;
	char* end = nullptr;
	double parsed = std::strtod(text.c_str(), &end);
	// "12" passes; "12abc" stops after two characters and is refused, and so is "1e999", which
	// overflows.
	if (end != text.c_str() + text.size() || errno == ERANGE) return false;
	number = parsed;
	return true;
}

// A detached row with a read position. Fields are taken in column order, one per read, until
// rewind() goes back to the first column.
class SQLiteRow final : public SqlDB_Row {
public:
	explicit SQLiteRow(std::vector<Column> columns) : columns_(std::move(columns)) {}
	~SQLiteRow() {}

	unsigned filedCount() const override { return static_cast<unsigned>(columns_.size()); }
	void rewind() override { next_ = 0; }

protected:
	// Stores the next column in destination, whose type the caller describes by code, type name
	// and size; nothing is written unless name and size both match a supported type.
	bool readFiled(FiledInfo& info, std::string& name, void* destination, int typeCode, const std::string& typeName,
				   unsigned size) override {
		if (next_ >= columns_.size() || destination == nullptr) return false;
		// The position moves on before the conversion is tried, so a refused column is used up and
		// the next read gets the one after it. info and name are filled in even then.
		const Column& column = columns_[next_++];
		info.type = column.type;
		name = column.name;
		switch (typeCode) {
			// The only destination that accepts NULL: it receives an empty Value, while the other
			// kinds return false and leave the destination untouched.
			case FiledCode_Value:
				if (typeName != typeid(Value).name() || size != sizeof(Value)) return false;
				*static_cast<Value*>(destination) = column.value;
				return true;
			case FiledCode_Bytes:
				if (column.type == SQLITE_NULL) return false;
				if (typeName == typeid(std::string).name() && size == sizeof(std::string)) {
					*static_cast<std::string*>(destination) = column.value.toString("");
					return true;
				}
				if (typeName == typeid(SharedBuffer).name() && size == sizeof(SharedBuffer)) {
					*static_cast<SharedBuffer*>(destination) = column.value.toBuffer("");
					return true;
				}
				return false;
			case FiledCode_Floating: {
				double number = 0;
				// Refuses NULL, BLOB and text that is not a number from start to end.
				if (!toFloating(column, number)) return false;
				if (typeName == typeid(double).name() && size == sizeof(double)) {
					*static_cast<double*>(destination) = number;
					return true;
				}
				if (typeName == typeid(float).name() && size == sizeof(float)) {
					*static_cast<float*>(destination) = static_cast<float>(number);
					return true;
				}
				return false;
			}
			default:
				return false;
		}
	}

private:
	std::vector<Column> columns_;
	size_t next_ = 0;
};

// Rows read in full when the query ran; also the empty answer of a failed query.
class BufferedRecordset final : public SqlDB_Recordset {
public:
	BufferedRecordset() {}
	explicit BufferedRecordset(std::vector<std::shared_ptr<SqlDB_Row>> rows) : rows_(std::move(rows)) {}
	~BufferedRecordset() {}

	std::shared_ptr<SqlDB_Row> nextRow(unsigned lockWaitMs, unsigned skipRows) override {
		(void)lockWaitMs;  // nothing left to wait for: the rows are here
		// Skipping counts from the current position: with five rows and next_ at 1, skipping 2
		// returns the row at index 3 and leaves next_ at 4.
		next_ += skipRows;
		if (next_ >= rows_.size()) {
			// Pulled back to the size, so the set stays at its end however often it is asked
			// again, instead of next_ growing with each skip.
			next_ = rows_.size();
			return std::shared_ptr<SqlDB_Row>();
		}
		return rows_[next_++];
	}

private:
	std::vector<std::shared_ptr<SqlDB_Row>> rows_;
	size_t next_ = 0;
};

// Steps the statement when a row is asked for; finalised after the last row.
class SteppingRecordset final : public SqlDB_Recordset {
public:
	// Takes over the statement, which must belong to this database's handle; finish() finalises
	// it.
	SteppingRecordset(std::shared_ptr<Database> database, sqlite3_stmt* statement)
		: database_(std::move(database)), statement_(statement) {}
	~SteppingRecordset() {
		// The guard ends with the destructor's body, before database_ is released. The mutex
		// therefore still exists when it is unlocked, even if this recordset was the last owner
		// and the handle closes next.
		Guard guard(&database_->mutex);
		finish();
	}
	// A copy would finalise the same statement twice.
	SteppingRecordset(const SteppingRecordset&) = delete;
	SteppingRecordset& operator=(const SteppingRecordset&) = delete;

	// Returns the next row after skipping skipRows, or null at the end. lockWaitMs replaces the
	// handle's busy timeout for this call only; the handle is shared, so the usual timeout is put
	// back before returning.
	std::shared_ptr<SqlDB_Row> nextRow(unsigned lockWaitMs, unsigned skipRows) override {
		Guard guard(&database_->mutex);
		sqlite3_busy_timeout(database_->handle, static_cast<int>(lockWaitMs));
		std::shared_ptr<SqlDB_Row> row;
		while (statement_ != nullptr) {
			int code = sqlite3_step(statement_);
			if (code == SQLITE_ROW) {
				// A skipped row still has to be stepped over, but its columns are not copied.
				if (skipRows > 0) {
					--skipRows;
					continue;
				}
				row = std::make_shared<SQLiteRow>(readColumns(statement_));
				break;
			}
			if (code != SQLITE_DONE) LOG_SQLITE_FAILURE(*database_, "step", code);
			// Reached at the end and after an error. Clearing the statement ends the loop and
			// keeps later calls returning null; stepping again after SQLITE_DONE could start the
			// query anew.
			finish();
		}
		sqlite3_busy_timeout(database_->handle, static_cast<int>(database_->busyTimeoutMs));
		return row;
	}

private:
	void finish() {
		if (statement_ != nullptr) sqlite3_finalize(statement_);
		statement_ = nullptr;
	}

	// Keeps the handle open while the statement exists, even after the connection has
	// disconnected.
	std::shared_ptr<Database> database_;
	sqlite3_stmt* statement_;
};

// Finalises a statement on every way out of a scope. It refers to the caller's pointer instead of
// copying it, so it can be declared before prepare fills that pointer in.
struct StatementCloser {
	sqlite3_stmt*& statement;
	~StatementCloser() {
		if (statement != nullptr) sqlite3_finalize(statement);
		statement = nullptr;
	}
};

// Runs every statement of every text, binding values in order, inside one
// transaction: on any failure nothing of it stays. Caller holds db.mutex.
bool runScripts(Database& db, const std::vector<const SqlDB_Sql*>& scripts, unsigned* changedRows) {
	// IMMEDIATE takes the write lock at once, so a competing writer is met here, under the busy
	// timeout, and not halfway through the scripts. SQLite does not nest transactions, so a script
	// containing its own BEGIN fails.
	int code = sqlite3_exec(db.handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
	if (code != SQLITE_OK) {
		LOG_SQLITE_FAILURE(db, "begin", code);
		return false;
	}
	// SQLite counts changes since the handle was opened, so the result is a difference: 40 before
	// and 43 after report 3 rows. Rows changed by triggers are included.
	int changesBefore = sqlite3_total_changes(db.handle);
	bool ok = true;
	for (const SqlDB_Sql* script : scripts) {
		const std::string& text = script->sql();
		const char* tail = text.c_str();
		const char* end = tail + text.size();
		// Values run on through the statements of one text: an INSERT with two parameters takes
		// values 0 and 1, and a DELETE after it takes value 2. The next text starts again at 0
		// with its own values.
		size_t nextValue = 0;
		while (ok && tail < end) {
			sqlite3_stmt* statement = nullptr;
			StatementCloser closer{statement};
			const char* rest = nullptr;
			// Compiles only the first statement found at tail and sets rest to the text just
			// behind it.
			code = sqlite3_prepare_v2(db.handle, tail, static_cast<int>(end - tail), &statement, &rest);
			if (code != SQLITE_OK) {
				LOG_SQLITE_FAILURE(db, "prepare", code);
				ok = false;
				break;
			}
			// Moved on before the check for an empty statement; otherwise trailing blanks or a
			// comment would be compiled again without end.
			tail = rest;
			if (statement == nullptr) continue;  // only blanks or a comment were left
			if (!bindParameters(db, statement, script->values(), nextValue)) {
				ok = false;
				break;
			}
			// Rows are discarded, but a statement that returns some, such as a SELECT, must still
			// be stepped until done to run completely.
			while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
			}
			if (code != SQLITE_DONE) {
				LOG_SQLITE_FAILURE(db, "step", code);
				ok = false;
			}
		}
		// Leftover values count as an error, because a mismatch between text and values could mean
		// that the wrong data was written. The rollback below undoes the statements that already
		// ran.
		if (ok && nextValue != script->values().size()) {
			logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
					 "sqlite script on \"%s\" was given %d values for %d parameters", db.path,
					 static_cast<int>(script->values().size()), static_cast<int>(nextValue));
			ok = false;
		}
		if (!ok) break;
	}
	if (ok) {
		// By now every statement has been finalised by its closer. A failed COMMIT, for example on
		// a busy database, can leave the transaction open, hence the rollback that follows.
		code = sqlite3_exec(db.handle, "COMMIT", nullptr, nullptr, nullptr);
		if (code != SQLITE_OK) {
			LOG_SQLITE_FAILURE(db, "commit", code);
			ok = false;
		}
	}
	if (!ok) {
		// Some errors, such as a full disk, make SQLite roll back by itself. Autocommit is then on
		// again and a ROLLBACK would only fail.
		if (sqlite3_get_autocommit(db.handle) == 0) sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
		return false;
	}
	// Set only on success; after a failure the caller's variable keeps its old value.
	if (changedRows != nullptr) *changedRows = static_cast<unsigned>(sqlite3_total_changes(db.handle) - changesBefore);
	return true;
}

// Prepares the one statement of sql with its values bound; null on failure.
sqlite3_stmt* prepareQuery(Database& db, const SqlDB_Sql& sql) {
	// On success the caller owns the returned statement and has to finalise it. On failure it is
	// finalised here.
	const std::string& text = sql.sql();
	const char* end = text.c_str() + text.size();
	sqlite3_stmt* statement = nullptr;
	const char* rest = nullptr;
	int code = sqlite3_prepare_v2(db.handle, text.c_str(), static_cast<int>(text.size()), &statement, &rest);
	if (code != SQLITE_OK) {
		LOG_SQLITE_FAILURE(db, "prepare", code);
		return nullptr;
	}
	if (statement == nullptr) {
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "sqlite query on \"%s\" holds no statement",
				 db.path);
		return nullptr;
	}
	// A second statement would silently go unrun; refuse it.
	sqlite3_stmt* second = nullptr;
	if (rest != nullptr && rest < end) {
		// The rest is compiled only to see whether it yields a statement and is never stepped.
		// "SELECT 1; SELECT 2" yields one and is refused, while a trailing comment gives null and
		// passes.
		sqlite3_prepare_v2(db.handle, rest, static_cast<int>(end - rest), &second, nullptr);
	}
	size_t nextValue = 0;
	bool ok = second == nullptr;
	if (!ok) {
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
				 "sqlite query on \"%s\" holds more than one statement", db.path);
	}
	// Does nothing for null, the normal case.
	sqlite3_finalize(second);
	if (ok) ok = bindParameters(db, statement, sql.values(), nextValue);
	if (ok && nextValue != sql.values().size()) {
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
				 "sqlite query on \"%s\" was given %d values for %d parameters", db.path,
				 static_cast<int>(sql.values().size()), static_cast<int>(nextValue));
		ok = false;
	}
	if (!ok) {
		sqlite3_finalize(statement);
		return nullptr;
	}
	return statement;
}

// Copies the main database of from into to. Caller holds both mutexes.
bool copyDatabase(Database& logAs, sqlite3* from, sqlite3* to) {
	// The arguments go destination first, source second. Errors of starting a backup are kept on
	// the destination handle.
	sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
	if (backup == nullptr) {
		LOG_SQLITE_FAILURE(logAs, "backup", sqlite3_errcode(to));
		return false;
	}
	// -1 copies all remaining pages in one step, so no write through either handle can slip in
	// between; both mutexes stay held for the whole copy.
	int code = sqlite3_backup_step(backup, -1);
	// Has to run after a failed step as well, since it frees the backup. It can return SQLITE_OK
	// when the step merely met a busy or locked database, so both codes are checked.
	int finish = sqlite3_backup_finish(backup);
	if (code != SQLITE_DONE || finish != SQLITE_OK) {
		logFailure(__FUNCTION__, __LINE__, logAs.path, "backup", to, code != SQLITE_DONE ? code : finish);
		return false;
	}
	return true;
}

// Copies a function argument into a Value, because SQLite's argument pointers are valid only
// during the call. SQL NULL becomes an empty Value.
Value toValue(sqlite3_value* value) {
	switch (sqlite3_value_type(value)) {
		case SQLITE_INTEGER:
			return Value(static_cast<long long>(sqlite3_value_int64(value)));
		case SQLITE_FLOAT:
			return Value(sqlite3_value_double(value));
		case SQLITE_TEXT: {
			const unsigned char* text = sqlite3_value_text(value);
			int length = sqlite3_value_bytes(value);
			return Value(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
		}
		case SQLITE_BLOB: {
			const void* bytes = sqlite3_value_blob(value);
			int length = sqlite3_value_bytes(value);
			return Value(SharedBuffer(static_cast<const char*>(bytes), static_cast<size_t>(length)));
		}
		default:
			return Value();
	}
}

// The counterpart of toValue for the way back. SQLite copies text and blobs at once, as the local
// buffers end with their case, and an empty buffer is passed as a non-null pointer so that it
// stays an empty BLOB.
void setResult(sqlite3_context* context, const Value& value) {
	switch (value.type()) {
		case Value::Type_Empty:
			sqlite3_result_null(context);
			break;
		case Value::Type_String: {
			std::string text = value.toString("");
			sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
			break;
		}
		case Value::Type_Int:
		case Value::Type_Bool:
			sqlite3_result_int64(context, value.toInt64());
			break;
		case Value::Type_Double:
			sqlite3_result_double(context, value.toDouble());
			break;
		case Value::Type_Buffer: {
			SharedBuffer bytes = value.toBuffer("");
			sqlite3_result_blob64(context, bytes.length() > 0 ? bytes.buffer() : "", bytes.length(), SQLITE_TRANSIENT);
			break;
		}
	}
}

// Bridge from SQLite to a registered SQLiteFunction. It runs inside a statement step, so the
// thread already holds the Database mutex while call() executes.
void callFunction(sqlite3_context* context, int count, sqlite3_value** arguments) {
	auto* function = static_cast<std::shared_ptr<SQLiteFunction>*>(sqlite3_user_data(context));
	std::vector<Value> values;
	values.reserve(static_cast<size_t>(count));
	for (int index = 0; index < count; ++index) values.push_back(toValue(arguments[index]));
	// An exception must not travel through SQLite's C frames. It becomes an SQL error instead,
	// which makes the running statement fail; SQLite copies the message, so what() need not
	// outlive the handler.
	try {
		setResult(context, (*function)->call(values));
	} catch (const std::exception& error) {
		sqlite3_result_error(context, error.what(), -1);
	} catch (...) {
		sqlite3_result_error(context, "function failed", -1);
	}
}

// Frees the heap-held shared_ptr made at registration. The function object itself goes only when
// no other owner is left.
void releaseFunction(void* function) { delete static_cast<std::shared_ptr<SQLiteFunction>*>(function); }

// Compares two texts for SQLite, which passes them with byte lengths and without a promised
// terminator.
int compareText(void* collation, int leftLength, const void* left, int rightLength, const void* right) {
	auto* held = static_cast<std::shared_ptr<SQLiteCollation>*>(collation);
	std::string leftText(static_cast<const char*>(left), static_cast<size_t>(leftLength));
	std::string rightText(static_cast<const char*>(right), static_cast<size_t>(rightLength));
	try {
		return (*held)->compare(leftText, rightText);
	} catch (...) {
		// A collation callback has no way to report an error, so a throwing compare() falls back
		// to byte order for this pair.
		return leftText.compare(rightText);
	}
}

void releaseCollation(void* collation) { delete static_cast<std::shared_ptr<SQLiteCollation>*>(collation); }

// Opens path outside any connection object (backup and recovery targets).
std::shared_ptr<Database> openFile(const std::string& path, int flags) {
	auto database = std::make_shared<Database>();
	database->path = path;
	int code = sqlite3_open_v2(path.c_str(), &database->handle, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
	if (code != SQLITE_OK) {
		LOG_SQLITE_FAILURE(*database, "open", code);
		// Dropping the Database here also closes whatever handle the failed open left.
		return nullptr;
	}
	sqlite3_busy_timeout(database->handle, static_cast<int>(database->busyTimeoutMs));
	return database;
}

}  // namespace

// The settings are filled in by the constructor and only read afterwards; the open database is the
// part that changes, which is why the mutex covers it alone.
struct SQLiteConnection::PrivateData {
	std::string path;
	std::string key;
	bool create = true;
	unsigned busyTimeoutMs = kDefaultBusyTimeoutMs;
	CharsetEncoding encoding = CharsetEncoding_UTF8;
	Mutex mutex;  // guards database
	std::shared_ptr<Database> database;

	// Hands out a share of the open database, or null when not connected. The caller works on its
	// own share, so a disconnect from another thread cannot close the handle under it.
	std::shared_ptr<Database> current() {
		Guard guard(&mutex);
		return database;
	}
};

SQLiteConnection::SQLiteConnection(const std::string& path, bool create, CharsetEncoding encoding)
	: SQLiteConnection(path, std::string(), create, kDefaultBusyTimeoutMs, encoding) {}

SQLiteConnection::SQLiteConnection(const std::string& path, const std::string& key, bool create,
								   unsigned busyTimeoutMs, CharsetEncoding encoding)
	: data_(new PrivateData) {
	// Only stores the settings; no file is touched until connect().
	data_->path = path;
	data_->key = key;
	data_->create = create;
	data_->busyTimeoutMs = busyTimeoutMs;
	data_->encoding = encoding;
}

SQLiteConnection::~SQLiteConnection() {}

bool SQLiteConnection::connect() {
	Guard guard(&data_->mutex);
	// A second connect keeps the open handle, along with the functions and collations registered
	// on it.
	if (data_->database) return true;
	auto database = std::make_shared<Database>();
	database->path = data_->path;
	database->busyTimeoutMs = data_->busyTimeoutMs;
	// Refused before the file is opened or created, so a caller asking for encryption does not end
	// up with a plain database.
	if (!data_->key.empty()) {
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
				 "sqlite on \"%s\": encrypted databases are not supported, not opened", data_->path);
		return false;
	}
	// Without create, a missing file makes the open fail instead of leaving a new empty database.
	int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (data_->create ? SQLITE_OPEN_CREATE : 0);
	int code = sqlite3_open_v2(data_->path.c_str(), &database->handle, flags, nullptr);
	if (code != SQLITE_OK) {
		LOG_SQLITE_FAILURE(*database, "open", code);
		return false;
	}
	// Gives more specific error codes in the log. The success codes compared in this code stay the
	// same.
	sqlite3_extended_result_codes(database->handle, 1);
	sqlite3_busy_timeout(database->handle, static_cast<int>(database->busyTimeoutMs));
	// Reading the schema proves the file is a database and puts a new one on disk.
	code = sqlite3_exec(database->handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
	if (code != SQLITE_OK) {
		LOG_SQLITE_FAILURE(*database, "open", code);
		return false;
	}
	// Published only after all checks, so a failed connect leaves the connection closed and frees
	// the half-opened handle on return.
	data_->database = database;
	return true;
}

bool SQLiteConnection::disconnect() {
	Guard guard(&data_->mutex);
	// Gives up only this object's share: running calls and unfinished stepping recordsets keep the
	// handle open until they are done. Calling it while not connected is harmless and also returns
	// true.
	data_->database.reset();
	return true;
}

std::string SQLiteConnection::databaseName() { return data_->path; }

// Runs the whole list as one transaction, so a failure in the last entry also undoes the first. An
// empty list succeeds with 0 changed rows.
bool SQLiteConnection::exec(const std::list<SqlDB_Sql>& sqls, unsigned* changedRows) {
	std::vector<const SqlDB_Sql*> scripts;
	// Pointers into sqls are enough, as the list outlives this call.
	for (const SqlDB_Sql& sql : sqls) scripts.push_back(&sql);
	std::shared_ptr<Database> database = data_->current();
	if (!database) {
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "sqlite on \"%s\": not connected", data_->path);
		return false;
	}
	Guard guard(&database->mutex);
	return runScripts(*database, scripts, changedRows);
}

bool SQLiteConnection::exec(const std::vector<SqlDB_Sql>& sqls, unsigned* changedRows) {
	// Copied into a list so that all entries share the single transaction of the list overload.
	return exec(std::list<SqlDB_Sql>(sqls.begin(), sqls.end()), changedRows);
}

bool SQLiteConnection::exec(const SqlDB_Sql& sql, unsigned* changedRows) {
	return exec(std::list<SqlDB_Sql>{sql}, changedRows);
}

CharsetEncoding SQLiteConnection::charset() const { return data_->encoding; }

// With readAll the rows are held in memory and the statement is finished on return. Without it the
// statement stays open, and may hold a read lock on the file, until the last row is read or the
// recordset is destroyed.
std::shared_ptr<SqlDB_Recordset> SQLiteConnection::query(const SqlDB_Sql& sql, bool readAll) {
	// Never null: a failed query yields no rows, so callers can walk it unchecked.
	std::shared_ptr<Database> database = data_->current();
	if (!database) {
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "sqlite on \"%s\": not connected", data_->path);
		return std::make_shared<BufferedRecordset>();
	}
	Guard guard(&database->mutex);
	sqlite3_stmt* statement = prepareQuery(*database, sql);
	if (statement == nullptr) return std::make_shared<BufferedRecordset>();
	// The recordset takes over the statement, so this return has to come before the closer below,
	// which would finalise it.
	if (!readAll) return std::make_shared<SteppingRecordset>(database, statement);

	StatementCloser closer{statement};
	std::vector<std::shared_ptr<SqlDB_Row>> rows;
	int code = 0;
	while ((code = sqlite3_step(statement)) == SQLITE_ROW) rows.push_back(std::make_shared<SQLiteRow>(readColumns(statement)));
	if (code != SQLITE_DONE) {
		LOG_SQLITE_FAILURE(*database, "step", code);
		// Rows read before the error are dropped, so a partial result is not passed off as a full
		// one.
		return std::make_shared<BufferedRecordset>();
	}
	return std::make_shared<BufferedRecordset>(std::move(rows));
}

// Counts the rows the query returns and not a number found in them: "SELECT count(*) ..." gives 1.
// A query that cannot be prepared gives 0.
unsigned SQLiteConnection::count(const SqlDB_Sql& sql, bool readAll) {
	(void)readAll;  // counting steps through every row either way
	// Stepping keeps just one row in memory at a time, however large the result is.
	std::shared_ptr<SqlDB_Recordset> rows = query(sql, false);
	unsigned total = 0;
	while (rows->nextRow(data_->busyTimeoutMs, 0)) ++total;
	return total;
}

// Nothing is held back: every exec has committed to the file when it returns.
bool SQLiteConnection::sync() { return static_cast<bool>(data_->current()); }

bool SQLiteConnection::integrityCheck() {
	std::shared_ptr<SqlDB_Recordset> rows = query(SqlDB_Sql("PRAGMA integrity_check"), true);
	std::shared_ptr<SqlDB_Row> row = rows->nextRow(0, 0);
	if (!row) return false;
	std::string answer;
	// A sound database answers with the single row "ok"; otherwise the rows describe problems. A
	// first row reading anything else, or a second row, means failure.
	return row->nextFiled(answer) && answer == "ok" && !rows->nextRow(0, 0);
}

namespace {

// Both databases locked in a fixed order, so two copies in opposite directions
// cannot deadlock.
bool copyLocked(Database& from, Database& to, Database& logAs) {
	// Copying onto itself would lock the same mutex twice, and SQLite needs two different handles
	// for a backup.
	if (&from == &to) return false;
	// std::less orders unrelated pointers consistently, which a plain < does not promise.
	Database* first = std::less<Database*>()(&from, &to) ? &from : &to;
	Database* second = first == &from ? &to : &from;
	Guard firstGuard(&first->mutex);
	Guard secondGuard(&second->mutex);
	return copyDatabase(logAs, from.handle, to.handle);
}

}  // namespace

// Replaces the content of the target's database with this one's. The target must be a connected
// SQLiteConnection; another kind fails the cast and gives false.
bool SQLiteConnection::backup(const std::shared_ptr<SqlDB_Connection>& target) {
	auto other = std::dynamic_pointer_cast<SQLiteConnection>(target);
	std::shared_ptr<Database> database = data_->current();
	std::shared_ptr<Database> targetDatabase = other ? other->data_->current() : nullptr;
	if (!database || !targetDatabase) return false;
	return copyLocked(*database, *targetDatabase, *database);
}

bool SQLiteConnection::backup(const std::string& path) {
	std::shared_ptr<Database> database = data_->current();
	if (!database) return false;
	// A missing file is created, and an existing database in it is overwritten by the copy. The
	// file is closed when this method returns.
	std::shared_ptr<Database> file = openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
	if (!file) return false;
	return copyLocked(*database, *file, *file);
}

// The reverse of backup(): this connection's database is the destination, so its present content
// is replaced.
bool SQLiteConnection::recovery(const std::shared_ptr<SqlDB_Connection>& source) {
	auto other = std::dynamic_pointer_cast<SQLiteConnection>(source);
	std::shared_ptr<Database> database = data_->current();
	std::shared_ptr<Database> sourceDatabase = other ? other->data_->current() : nullptr;
	if (!database || !sourceDatabase) return false;
	return copyLocked(*sourceDatabase, *database, *database);
}

bool SQLiteConnection::recovery(const std::string& path) {
	std::shared_ptr<Database> database = data_->current();
	if (!database) return false;
	// Opened read-only, so a mistyped path fails here; with create it would become an empty
	// database that then wipes this one.
	std::shared_ptr<Database> file = openFile(path, SQLITE_OPEN_READONLY);
	if (!file) return false;
	return copyLocked(*file, *database, *database);
}

// Registers the function on the open handle only, so it has to be registered again after a
// disconnect and a new connect.
bool SQLiteConnection::createFunction(const std::string& name, const std::shared_ptr<SQLiteFunction>& function) {
	std::shared_ptr<Database> database = data_->current();
	if (!database || !function) return false;
	Guard guard(&database->mutex);
	// SQLite releases the holder itself, also when registering fails.
	auto* holder = new std::shared_ptr<SQLiteFunction>(function);
	// An argumentCount() of -1 lets SQL pass any number of arguments. Registering the same name
	// and count again replaces the earlier function and releases its holder.
	int code = sqlite3_create_function_v2(database->handle, name.c_str(), function->argumentCount(),
										  SQLITE_UTF8, holder, callFunction, nullptr, nullptr, releaseFunction);
	if (code != SQLITE_OK) {
		LOG_SQLITE_FAILURE(*database, "create function", code);
		return false;
	}
	return true;
}

bool SQLiteConnection::createCollation(const std::string& name, const std::shared_ptr<SQLiteCollation>& collation) {
	std::shared_ptr<Database> database = data_->current();
	if (!database || !collation) return false;
	Guard guard(&database->mutex);
	// After a successful registration the holder belongs to SQLite, which frees it through
	// releaseCollation when the collation is replaced or the handle closes.
	auto* holder = new std::shared_ptr<SQLiteCollation>(collation);
	int code = sqlite3_create_collation_v2(database->handle, name.c_str(), SQLITE_UTF8, holder, compareText,
										   releaseCollation);
	if (code != SQLITE_OK) {
		// Unlike the other registrations, a failed collation leaves its holder to us.
		delete holder;
		LOG_SQLITE_FAILURE(*database, "create collation", code);
		return false;
	}
	return true;
}

struct SQLiteFileMemeroyShared::SharedData {
	unsigned syncIntervalMs = 0;
};

SQLiteFileMemeroyShared::SQLiteFileMemeroyShared(const std::string& path, const std::string& key, bool create,
												 unsigned syncIntervalMs, CharsetEncoding encoding)
	: SQLiteConnection(path, key, create, syncIntervalMs, encoding), shared_(new SharedData) {
	shared_->syncIntervalMs = syncIntervalMs;
}

SQLiteFileMemeroyShared::~SQLiteFileMemeroyShared() {}

// Returns the interval in milliseconds, not a number of syncs done.
unsigned SQLiteFileMemeroyShared::getSyncTimes() { return shared_->syncIntervalMs; }

// A tick writes nothing, since exec has already committed; sync() merely looks whether the
// connection is open, and its answer is dropped here.
void SQLiteFileMemeroyShared::onPoolTimerProc() { sync(); }

struct SQLiteFileMemeroyCache::CacheData {
	unsigned syncIntervalMs = 0;
};

SQLiteFileMemeroyCache::SQLiteFileMemeroyCache(const std::string& path, const std::string& key, bool create,
											   unsigned syncIntervalMs, CharsetEncoding encoding)
	: SQLiteConnection(path, key, create, syncIntervalMs, encoding), cache_(new CacheData) {
	cache_->syncIntervalMs = syncIntervalMs;
}

SQLiteFileMemeroyCache::~SQLiteFileMemeroyCache() {}

unsigned SQLiteFileMemeroyCache::getSyncTimes() { return cache_->syncIntervalMs; }

// As in SQLiteFileMemeroyShared, there is no cached data to flush: reads and writes go straight
// through the base class to the file.
void SQLiteFileMemeroyCache::onPoolTimerProc() { sync(); }

}  // namespace Plinth
}  // namespace Public
