// SQL access: statements with bound values, connections, result sets and rows whose
// columns are read left to right. The concrete SQLite classes are in Plinth/SQLite.h.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Base/CharsetEncoding.h"
#include "Plinth/SharedBuffer.h"
#include "Plinth/Value.h"

namespace Public {
namespace Plinth {

// One result row. Every read consumes one column, whichever reader is used and
// whether or not the column converts; past the last column reads give false or an
// empty Value. Not shared between threads.
class SqlDB_Row {
public:
	struct FiledInfo {
		int type = 0;        // the column's stored type, as the connection reports it
		Value value;
		std::string name;    // the column's name
	};

	// Type codes handed to the generic reader.
	enum FiledCode {
		FiledCode_Bytes = 2,     // std::string or SharedBuffer, told apart by the type name
		FiledCode_Floating = 4,  // float or double, told apart by the size
		FiledCode_Value = 5,     // Value
	};

	SqlDB_Row() {}
	SqlDB_Row(const SqlDB_Row&) {}
	SqlDB_Row& operator=(const SqlDB_Row&) { return *this; }

	// Number of columns of the row.
	virtual unsigned filedCount() const = 0;

	// The next column as a Value; empty when there is none.
	virtual Value nextFiled() {
		FiledInfo info;
		Value value;
		std::string typeName(typeid(Value).name());
		readFiled(info, info.name, &value, FiledCode_Value, typeName, sizeof(Value));
		return value;
	}

	// The next column with its name and stored type.
	virtual FiledInfo nextFiledInfo() {
		FiledInfo info;
		std::string typeName(typeid(Value).name());
		readFiled(info, info.name, &info.value, FiledCode_Value, typeName, sizeof(Value));
		return info;
	}

	// Starts reading again at the first column.
	virtual void rewind() = 0;

	bool nextFiled(std::string& text) { return readTyped(text, FiledCode_Bytes); }
	bool nextFiled(SharedBuffer& bytes) { return readTyped(bytes, FiledCode_Bytes); }
	bool nextFiled(float& number) { return readTyped(number, FiledCode_Floating); }
	bool nextFiled(double& number) { return readTyped(number, FiledCode_Floating); }

protected:
	// Non-virtual: rows are released through the shared pointer that made them.
	~SqlDB_Row() {}

	// Reads the next column into destination, an object of the type that typeName
	// (typeid(...).name()) and size describe; fills info and name. False at the end
	// of the row or when the column does not convert.
	virtual bool readFiled(FiledInfo& info, std::string& name, void* destination, int typeCode,
						   const std::string& typeName, unsigned size) = 0;

private:
	template <typename T>
	bool readTyped(T& destination, int typeCode) {
		FiledInfo info;
		std::string typeName(typeid(T).name());
		return readFiled(info, info.name, &destination, typeCode, typeName, sizeof(T));
	}
};

// The rows of one query.
class SqlDB_Recordset {
public:
	SqlDB_Recordset() {}
	SqlDB_Recordset(const SqlDB_Recordset&) {}
	SqlDB_Recordset& operator=(const SqlDB_Recordset&) { return *this; }

	// The next row, or empty after the last row or on failure. lockWaitMs bounds the
	// wait for a lock another connection holds while a row is fetched; skipRows rows
	// are passed over first (0: the very next row).
	virtual std::shared_ptr<SqlDB_Row> nextRow(unsigned lockWaitMs, unsigned skipRows) = 0;

protected:
	~SqlDB_Recordset() {}
};

// A value bound to a statement parameter, marked as plain or BLOB.
class SQLValue {
public:
	SQLValue() : blob_(false) {}
	SQLValue(const Value& value) : blob_(false), value_(value) {}
	SQLValue(const SQLValue& other) : blob_(other.blob_), value_(other.value_) {}
	SQLValue& operator=(const SQLValue& other) {
		blob_ = other.blob_;
		value_ = other.value_;
		return *this;
	}
	// Changes the value only; a BLOB stays a BLOB.
	SQLValue& operator=(const Value& value) {
		value_ = value;
		return *this;
	}
	virtual ~SQLValue() {}

	bool isBlob() const { return blob_; }
	const Value& value() const { return value_; }

protected:
	bool blob_;
	Value value_;
};

// Binds its value's bytes as a BLOB, whatever the Value holds.
class SQLBlobValue : public SQLValue {
public:
	SQLBlobValue() {}
	SQLBlobValue(const Value& value) : SQLValue(value) { blob_ = true; }
	SQLBlobValue(const SQLBlobValue& other) : SQLValue(other) {}
	SQLBlobValue& operator=(const SQLBlobValue& other) {
		SQLValue::operator=(other);
		return *this;
	}
	~SQLBlobValue() override {}
};

// Statement text (one or several statements) and the values for its "?"
// parameters, bound in order across all its statements. Values are never pasted
// into the text.
class SqlDB_Sql {
public:
	SqlDB_Sql() {}
	SqlDB_Sql(const std::string& text) : text_(text) {}
	SqlDB_Sql(const char* text) : text_(text != nullptr ? text : "") {}

	SqlDB_Sql& operator<<(const Value& value) {
		values_.push_back(SQLValue(value));
		return *this;
	}
	SqlDB_Sql& operator<<(const SQLValue& value) {
		values_.push_back(value);
		return *this;
	}

	const std::string& sql() const { return text_; }
	const std::vector<SQLValue>& values() const { return values_; }

private:
	std::string text_;
	std::vector<SQLValue> values_;
};

// A database connection. exec runs statements and reports the changed row count
// through changedRows when it is not null; query yields rows; all report failure by
// false or an empty result and log the reason (never the bound values).
class SqlDB_Connection {
public:
	SqlDB_Connection() {}
	virtual ~SqlDB_Connection() {}

	virtual bool connect() = 0;
	virtual bool disconnect() = 0;
	virtual std::string databaseName() = 0;
	virtual bool exec(const std::list<SqlDB_Sql>& sqls, unsigned* changedRows = nullptr) = 0;
	virtual bool exec(const std::vector<SqlDB_Sql>& sqls, unsigned* changedRows = nullptr) = 0;
	virtual bool exec(const SqlDB_Sql& sql, unsigned* changedRows = nullptr) = 0;
	virtual CharsetEncoding charset() const = 0;
	// readAll: true reads every row before returning (no lock held while the caller
	// walks them); false fetches each row when asked.
	virtual std::shared_ptr<SqlDB_Recordset> query(const SqlDB_Sql& sql, bool readAll) = 0;
	// Number of rows the query yields; readAll as for query.
	virtual unsigned count(const SqlDB_Sql& sql, bool readAll) = 0;
	// Makes everything written so far durable.
	virtual bool sync() = 0;

	virtual bool integrityCheck() { return true; }
	virtual bool backup(const std::shared_ptr<SqlDB_Connection>& target) {
		(void)target;
		return false;
	}
	virtual bool backup(const std::string& path) {
		(void)path;
		return false;
	}
	virtual bool recovery(const std::shared_ptr<SqlDB_Connection>& source) {
		(void)source;
		return false;
	}
	virtual bool recovery(const std::string& path) {
		(void)path;
		return false;
	}
};

}  // namespace Plinth
}  // namespace Public
