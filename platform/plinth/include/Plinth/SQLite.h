// SQLite connections on a database file. Each exec runs its statements in one
// transaction (all or nothing) and is durable when it returns; query binds values,
// never pastes them. Failures return false or an empty result and log SQLite's
// message. One connection may be used from several threads; calls are serialised.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/SqlDB.h"
#include "Plinth/Value.h"

namespace Public {
namespace Plinth {

// A scalar SQL function: called on the thread that runs the statement.
class SQLiteFunction {
public:
	virtual ~SQLiteFunction() {}
	// Number of arguments the function takes; -1 for any number.
	virtual int argumentCount() const = 0;
	virtual Value call(const std::vector<Value>& arguments) = 0;
};

// A text collation: negative, 0 or positive as for strcmp.
class SQLiteCollation {
public:
	virtual ~SQLiteCollation() {}
	virtual int compare(const std::string& left, const std::string& right) = 0;
};

// Storage hooks of the header contract; nothing implements them here.
class SQLiteConnectionIO {
public:
	virtual ~SQLiteConnectionIO() {}
	virtual bool load(SharedBuffer& bytes) = 0;
	virtual bool save(const SharedBuffer& bytes) = 0;
	virtual bool exists() = 0;
};

class SQLiteConnectionIOFile {
public:
	virtual ~SQLiteConnectionIOFile() {}
	virtual bool open(const std::string& path, bool create) = 0;
	virtual bool close() = 0;
	virtual bool read(uint64_t offset, void* buffer, unsigned length) = 0;
	virtual bool write(uint64_t offset, const void* buffer, unsigned length) = 0;
	virtual uint64_t size() = 0;
	virtual bool truncate(uint64_t size) = 0;
};

// A connection to one database file. create: make the file when it is missing
// (else connect fails). An empty path is a private temporary database. The
// encoding is reported by charset(); texts are stored as the bytes given.
class SQLiteConnection : public SqlDB_Connection {
public:
	explicit SQLiteConnection(const std::string& path = std::string(), bool create = true,
							  CharsetEncoding encoding = CharsetEncoding_UTF8);
	~SQLiteConnection() override;
	SQLiteConnection(const SQLiteConnection&) = delete;
	SQLiteConnection& operator=(const SQLiteConnection&) = delete;

	bool connect() override;
	bool disconnect() override;
	std::string databaseName() override;
	bool exec(const std::list<SqlDB_Sql>& sqls, unsigned* changedRows = nullptr) override;
	bool exec(const std::vector<SqlDB_Sql>& sqls, unsigned* changedRows = nullptr) override;
	bool exec(const SqlDB_Sql& sql, unsigned* changedRows = nullptr) override;
	CharsetEncoding charset() const override;
	std::shared_ptr<SqlDB_Recordset> query(const SqlDB_Sql& sql, bool readAll) override;
	unsigned count(const SqlDB_Sql& sql, bool readAll) override;
	bool sync() override;
	// PRAGMA integrity_check answers "ok".
	bool integrityCheck() override;
	// Copies the whole database into target (another SQLite connection, connected)
	// or into the file at path, replacing its content.
	bool backup(const std::shared_ptr<SqlDB_Connection>& target) override;
	bool backup(const std::string& path) override;
	// Replaces this database's content by that of source or of the file at path.
	bool recovery(const std::shared_ptr<SqlDB_Connection>& source) override;
	bool recovery(const std::string& path) override;

	// Registered on the open connection until it is disconnected; the connection
	// keeps the object. False when not connected or SQLite refuses.
	bool createFunction(const std::string& name, const std::shared_ptr<SQLiteFunction>& function);
	bool createCollation(const std::string& name, const std::shared_ptr<SQLiteCollation>& collation);

protected:
	// key: encryption key (this build has none, so a non-empty key makes connect
	// fail rather than store the data in clear); busyTimeoutMs: how long a statement
	// waits for another connection's lock.
	SQLiteConnection(const std::string& path, const std::string& key, bool create, unsigned busyTimeoutMs,
					 CharsetEncoding encoding);

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

// Periodic work of a pooled connection.
class SQLiteConnection_Pooler {
public:
	virtual ~SQLiteConnection_Pooler() {}

	// The sync interval in ms given at construction.
	virtual unsigned getSyncTimes() = 0;

protected:
	// One period's work: makes the written data durable.
	virtual void onPoolTimerProc() = 0;
};

// A connection for data that must outlive the process. Here both the "shared" and
// the "cache" kind are plain file connections: every exec is on the file when it
// returns, so a later connection, also in a later process, reads it. syncIntervalMs
// doubles as the busy timeout. key as for SQLiteConnection (empty: none).
class SQLiteFileMemeroyShared : public SQLiteConnection,
								public SQLiteConnection_Pooler,
								public std::enable_shared_from_this<SQLiteFileMemeroyShared> {
public:
	SQLiteFileMemeroyShared(const std::string& path, const std::string& key, bool create, unsigned syncIntervalMs,
							CharsetEncoding encoding);
	~SQLiteFileMemeroyShared() override;

	unsigned getSyncTimes() override;

protected:
	void onPoolTimerProc() override;

private:
	struct SharedData;
	std::unique_ptr<SharedData> shared_;
};

class SQLiteFileMemeroyCache : public SQLiteConnection,
							   public SQLiteConnection_Pooler,
							   public std::enable_shared_from_this<SQLiteFileMemeroyCache> {
public:
	SQLiteFileMemeroyCache(const std::string& path, const std::string& key, bool create, unsigned syncIntervalMs,
						   CharsetEncoding encoding);
	~SQLiteFileMemeroyCache() override;

	unsigned getSyncTimes() override;

protected:
	void onPoolTimerProc() override;

private:
	struct CacheData;
	std::unique_ptr<CacheData> cache_;
};

}  // namespace Plinth
}  // namespace Public
