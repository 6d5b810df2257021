/*
 * Checks that each typed read on a SqlDB_Row ends in one generic virtual reader, that the blob
 * mark stays with a bound value, and what the connection base class answers by default. The row
 * tests fill a scripted row with answers, call the public readers and then compare the recorded
 * calls with the expected type code, type name and size. No database is opened: the row answers
 * from memory, and the connection at the end returns fixed results.
 */
#include "Base/SqlDB.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Public::Plinth;

namespace {

// A row whose generic reader records each call and answers from a script.
class ScriptedRow : public SqlDB_Row {
public:
	// The two pointers are kept as addresses for comparison and are not read through later; the
	// type name is a copy, so it stays valid after the reader returns.
	struct Call {
		std::string* name;
		void* destination;
		int typeCode;
		std::string typeName;
		unsigned size;
	};
	// When ok is false the reader returns before it looks at name or text, so both may stay empty.
	struct Answer {
		bool ok;
		std::string name;
		std::string text;  // written into a std::string or Value destination when ok
	};

	std::vector<Call> calls;
	// Used up from the front, one answer for each read; an empty queue plays the end of the row.
	std::deque<Answer> answers;

	unsigned filedCount() const override { return 0; }
	void rewind() override {}

protected:
	bool readFiled(FiledInfo& info, std::string& name, void* destination, int typeCode, const std::string& typeName,
				   unsigned size) override {
		EXPECT_EQ(&name, &info.name) << "the reader hands over its FiledInfo's own name";
		// Recorded before the answer is chosen, so failed reads count too: two answers and three
		// reads leave three calls.
		calls.push_back(Call{&name, destination, typeCode, typeName, size});
		if (answers.empty()) return false;
		Answer answer = answers.front();
		answers.pop_front();
		if (!answer.ok) return false;
		name = answer.name;
		// The casts are valid only because the code or the type name has identified the
		// destination. std::string needs the name check, since SharedBuffer arrives with the same
		// code 2. Destinations of other types are left untouched even when the answer is ok.
		if (typeCode == FiledCode_Value) *static_cast<Value*>(destination) = Value(answer.text);
		if (typeName == typeid(std::string).name()) *static_cast<std::string*>(destination) = answer.text;
		return true;
	}
};

}  // namespace

TEST(SqlDBRow, TypedReadersHandTheGenericReaderTheirCodeTypeAndSize) {
	auto row = std::make_shared<ScriptedRow>();
	// The text "bytes" is never stored, because the scripted reader does not write into a
	// SharedBuffer; for that read only the result and the recorded call are checked.
	row->answers = {{true, "Id", "screen-1"}, {true, "Value", "bytes"}};
	std::string id;
	SharedBuffer bytes;
	EXPECT_TRUE(row->nextFiled(id));
	EXPECT_TRUE(row->nextFiled(bytes));
	EXPECT_FALSE(row->nextFiled(id)) << "end of row";
	ASSERT_EQ(row->calls.size(), 3u);
	EXPECT_EQ(id, "screen-1");

	EXPECT_EQ(row->calls[0].typeCode, 2);
	EXPECT_EQ(row->calls[0].typeName, typeid(std::string).name());
	EXPECT_EQ(row->calls[0].size, sizeof(std::string));
	EXPECT_EQ(row->calls[0].destination, &id);
	EXPECT_EQ(row->calls[1].typeCode, 2);
	EXPECT_EQ(row->calls[1].typeName, typeid(SharedBuffer).name());
	EXPECT_EQ(row->calls[1].size, sizeof(SharedBuffer));
	EXPECT_EQ(row->calls[1].destination, &bytes);
}

// The row has no answers, so both reads fail and their results are ignored; the calls are recorded
// all the same. Float and double share code 4, which leaves the type name and size to tell them
// apart.
TEST(SqlDBRow, FloatingReadersUseCodeFourWithTheirSizes) {
	ScriptedRow row;
	float single = 0;
	double wide = 0;
	row.nextFiled(single);
	row.nextFiled(wide);
	ASSERT_EQ(row.calls.size(), 2u);
	EXPECT_EQ(row.calls[0].typeCode, 4);
	EXPECT_EQ(row.calls[0].typeName, typeid(float).name());
	EXPECT_EQ(row.calls[0].size, sizeof(float));
	EXPECT_EQ(row.calls[1].typeCode, 4);
	EXPECT_EQ(row.calls[1].typeName, typeid(double).name());
	EXPECT_EQ(row.calls[1].size, sizeof(double));
}

// The overload without a destination has no bool to return, so a failed read shows up as an empty
// Value. That "abc" arrives also proves FiledCode_Value is the code 5 checked below, as the
// scripted reader fills a Value only for that code.
TEST(SqlDBRow, NextFiledReturnsTheValueOrEmptyOnFailure) {
	ScriptedRow row;
	row.answers = {{true, "Id", "abc"}, {false, "", ""}};
	Value first = row.nextFiled();
	EXPECT_EQ(first.toString(""), "abc");
	EXPECT_TRUE(row.nextFiled().empty());
	ASSERT_EQ(row.calls.size(), 2u);
	EXPECT_EQ(row.calls[0].typeCode, 5);
	EXPECT_EQ(row.calls[0].typeName, typeid(Value).name());
	EXPECT_EQ(row.calls[0].size, sizeof(Value));
}

TEST(SqlDBRow, NextFiledInfoCarriesTheColumnNameAndValue) {
	ScriptedRow row;
	row.answers = {{true, "Value", "payload"}};
	SqlDB_Row::FiledInfo info = row.nextFiledInfo();
	EXPECT_EQ(info.name, "Value");
	EXPECT_EQ(info.value.toString(""), "payload");
	// The scripted reader sets the name and the value but not the type, so the type keeps its
	// initial 0.
	EXPECT_EQ(info.type, 0);
	ASSERT_EQ(row.calls.size(), 1u);
	EXPECT_EQ(row.calls[0].typeCode, 5);
}

// The mark comes from building a SQLBlobValue with a value: a default-made one is empty and not a
// blob.
TEST(SqlValue, BlobMarking) {
	EXPECT_FALSE(SQLValue().isBlob());
	EXPECT_TRUE(SQLValue().value().empty());
	EXPECT_FALSE(SQLValue(Value("x")).isBlob());
	EXPECT_FALSE(SQLBlobValue().isBlob());
	EXPECT_TRUE(SQLBlobValue().value().empty());

	// The explicit length 2 keeps the leading zero byte; without it the string would end there and
	// be empty.
	SQLBlobValue blob(Value(std::string("\0\1", 2)));
	EXPECT_TRUE(blob.isBlob());
	SQLBlobValue copied(blob);
	EXPECT_TRUE(copied.isBlob());
	EXPECT_EQ(copied.value().toString(""), std::string("\0\1", 2));

	SQLValue plain;
	plain = blob;
	EXPECT_TRUE(plain.isBlob()) << "copy assignment takes both fields";
	plain = Value(7);
	EXPECT_TRUE(plain.isBlob()) << "assigning a Value changes the value only";
	EXPECT_EQ(plain.value().toInt(), 7);
}

// The statement text keeps its question marks and the values travel beside it, first streamed,
// first bound. The second value must still be a blob after it is stored in the common list.
TEST(SqlDBSql, BindsValuesInOrderKeepingTheBlobMark) {
	SqlDB_Sql sql("REPLACE INTO WindowInfos(Id,Value) Values(?,?);");
	sql << Value("screen") << SQLBlobValue(Value(std::string("bytes")));
	EXPECT_EQ(sql.sql(), "REPLACE INTO WindowInfos(Id,Value) Values(?,?);");
	ASSERT_EQ(sql.values().size(), 2u);
	EXPECT_FALSE(sql.values()[0].isBlob());
	EXPECT_EQ(sql.values()[0].value().toString(""), "screen");
	EXPECT_TRUE(sql.values()[1].isBlob());
	EXPECT_EQ(sql.values()[1].value().toString(""), "bytes");
}

namespace {

// Leaves integrityCheck, backup and recovery alone, so that calls to them reach the base class.
class MinimalConnection : public SqlDB_Connection {
public:
	bool connect() override { return true; }
	bool disconnect() override { return true; }
	std::string databaseName() override { return "minimal"; }
	bool exec(const std::list<SqlDB_Sql>&, unsigned*) override { return true; }
	bool exec(const std::vector<SqlDB_Sql>&, unsigned*) override { return true; }
	bool exec(const SqlDB_Sql&, unsigned*) override { return true; }
	CharsetEncoding charset() const override { return CharsetEncoding_UTF8; }
	std::shared_ptr<SqlDB_Recordset> query(const SqlDB_Sql&, bool) override { return nullptr; }
	unsigned count(const SqlDB_Sql&, bool) override { return 0; }
	bool sync() override { return true; }
};

}  // namespace

// A connection class that does not override these reports a good integrity check, but a failed
// backup and recovery, for a path as well as for another connection.
TEST(SqlDBConnection, BaseDefaultsOfCheckBackupAndRecovery) {
	auto connection = std::make_shared<MinimalConnection>();
	std::shared_ptr<SqlDB_Connection> base = connection;
	EXPECT_TRUE(base->integrityCheck());
	EXPECT_FALSE(base->backup(std::string("/tmp/copy.db")));
	EXPECT_FALSE(base->backup(base));
	EXPECT_FALSE(base->recovery(std::string("/tmp/copy.db")));
	EXPECT_FALSE(base->recovery(base));
}
