// The user database: one SQLite connection to "password.mdb", opened shared for reading and
// writing, with the durability and lock-wait settings every write relies on.
#pragma once

#include "store/Transaction.h"
#include "text/Outcome.h"

#include <filesystem>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace tallowick {

struct ConnectionCloser {
    void operator()(sqlite3* connection) const;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class Database final : public Transactional {
public:
    explicit Database(ConnectionHandle connection) : connection_(std::move(connection)) {}

    sqlite3* get() const { return connection_.get(); }

    // The error of a failed call on this connection: its extended result code and message.
    Error LastError(int resultCode) const;
    // Nothing on SQLITE_OK, SQLITE_ROW and SQLITE_DONE; the connection's error otherwise.
    Status check(int resultCode) const;

    Outcome<StatementHandle> Prepare(const char* sql) const;
    Status Execute(const char* sql) const;

    // BEGIN IMMEDIATE, so a conflict with another writer shows at once, not at the commit.
    Status BeginTransaction() override { return Execute("BEGIN IMMEDIATE"); }
    Status CommitTransaction() override { return Execute("COMMIT"); }
    void RollbackTransaction() override;

private:
    ConnectionHandle connection_;
};

} // namespace tallowick
