// Second process of the SQLite tests. Modes:
//   write PATH ID HEXBYTES  creates the window table if the file is new and stores the row
//   read PATH ID HEXBYTES   exits 0 when the row holds exactly those bytes
// Exit codes: 0 done, 1 usage, 2 connect, 3 script, 4 statement, 5 row missing, 6 bytes differ.
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "Plinth/SQLite.h"

using namespace Public::Plinth;

namespace {

const char* kCreateScript =
	"drop table if exists WindowInfos;\r\ncreate table WindowInfos\r\n(\r\n\tId \t\t\t   \t\tchar(128) primary key  "
	"not null,\r\n\tValue\t\t\t\tBLOB\r\n);\r\n";

std::string fromHex(const std::string& hex) {
	std::string bytes;
	for (size_t at = 0; at + 1 < hex.size(); at += 2) {
		bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
	}
	return bytes;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc != 5) return 1;
	std::string mode = argv[1];
	std::string path = argv[2];
	std::string id = argv[3];
	std::string bytes = fromHex(argv[4]);

	struct stat info;
	bool existed = ::stat(path.c_str(), &info) == 0;
	auto database = std::make_shared<SQLiteFileMemeroyShared>(path, "", true, 1000, CharsetEncoding_UTF8);
	if (!database->connect()) return 2;

	if (mode == "write") {
		if (!existed && !database->exec(SqlDB_Sql(kCreateScript))) return 3;
		if (!database->exec(SqlDB_Sql("DELETE FROM WindowInfos WHERE Id=?;") << Value(id))) return 4;
		SqlDB_Sql replace("REPLACE INTO WindowInfos(Id,Value) Values(?,?);");
		replace << Value(id) << SQLBlobValue(Value(bytes));
		if (!database->exec(replace)) return 4;
		return 0;
	}
	if (mode == "read") {
		std::shared_ptr<SqlDB_Recordset> rows =
			database->query(SqlDB_Sql("SELECT * FROM WindowInfos WHERE Id=?;") << Value(id), true);
		std::shared_ptr<SqlDB_Row> row = rows->nextRow(50, 0);
		if (!row) return 5;
		row->nextFiled();
		return row->nextFiled().toBuffer("").toStdString() == bytes ? 0 : 6;
	}
	return 1;
}
