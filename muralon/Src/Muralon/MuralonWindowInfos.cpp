// The wall window's row in the window database.
#include "Base/SqlDB.h"
#include "Muralon/Muralon.h"
#include "Muralon/Muralon_p.h"
#include "Protocol/ZLPacket.h"

using Public::Plinth::ErrorInfo;
using Public::Plinth::SqlDB_Sql;
using Public::Plinth::Value;
using namespace Zelmora::Protocol;

// Does nothing without a database. With one, screenInfo and its container must exist, since both
// are dereferenced unchecked.
void Muralon::saveWindowInfos() {
	std::shared_ptr<Public::Plinth::SQLiteFileMemeroyShared> database = data->database;
	if (!database) return;
	const std::string& id = data->virtualScreen.config.id;
	// Deleting first leaves a single row for the id whatever keys the table has, because REPLACE
	// overwrites only on a uniqueness conflict.
	SqlDB_Sql remove("DELETE FROM WindowInfos WHERE Id=?;");
	remove << Value(id);
	database->exec(remove, nullptr);

	std::shared_ptr<ZLProtoMuralonWindowInfos> infos = std::make_shared<ZLProtoMuralonWindowInfos>();
	infos->viewInfo = data->screenInfo->container->saveLiveClientViewInfo();
	SqlDB_Sql replace("REPLACE INTO WindowInfos(Id,Value) Values(?,?);");
	replace << Value(id) << Public::Plinth::SQLBlobValue(Value(ZLPacket::serializeAsString(infos.get())));
	database->exec(replace, nullptr);
}

// Takes the first row that parses and hands its view to restoreClientView; later rows are not
// read.
void Muralon::loadWindowInfos() {
	std::shared_ptr<Public::Plinth::SQLiteFileMemeroyShared> database = data->database;
	if (!database) return;
	SqlDB_Sql select("SELECT * FROM WindowInfos WHERE Id=?;");
	select << Value(data->virtualScreen.config.id);
	std::shared_ptr<Public::Plinth::SqlDB_Recordset> rows = database->query(select, true);
	if (!rows) return;

	std::shared_ptr<ZLProtoMuralonWindowInfos> result;
	while (std::shared_ptr<Public::Plinth::SqlDB_Row> row = rows->nextRow(50, 0)) {
		if (!result) result = std::make_shared<ZLProtoMuralonWindowInfos>();
		// Skips the Id column. SELECT * yields columns in table order, so Value must stay the
		// second one.
		row->nextFiled();
		Value value = row->nextFiled();
		ZLProtoMuralonWindowInfos stored;
		if (!ZLPacket::parseFromBytes(value.toBuffer(std::string()), &stored, true)) continue;
		result->viewInfo = stored.viewInfo;
		break;
	}
	// A row that does not parse restores an empty client view; no row restores nothing.
	if (result) restoreClientView(result);
}

// Reports success whether or not a row was found, so callers cannot tell a restored view from a
// missing one.
ErrorInfo Muralon::recoverWindowInfos() {
	loadWindowInfos();
	return ErrorInfo();
}
