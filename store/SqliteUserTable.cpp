// Table Passwords of an SQLite file. Each operation is one prepared statement, reset as soon as
// its rows are read so that no lock outlives the call; a walk reads ahead a batch of rows after
// the current rowid, so a walk left part-way holds no lock on the file and a long walk costs
// one query per batch, not per row. Inside a transaction, which holds the lock anyway, a walk
// instead steps one statement from row to row.
#include "store/SqliteUserTable.h"

#include "store/RecordSet.h"
#include "store/UserTableSchema.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

namespace tallowick {
namespace {

constexpr int kWalkBatch = 512;
constexpr const char* kColumns = "SELECT rowid, UserID, UserName, Password FROM Passwords ";

// Resets a statement when the operation that used it ends, whatever path it takes.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    ~StatementUse() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

void ReadColumn(sqlite3_stmt* statement, int column, std::string& into) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr) {
        into.clear();
        return;
    }
    into.assign(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Into an existing row, so that a walk reuses the buffers of the rows it has passed.
void ReadRow(sqlite3_stmt* statement, StoredRow& row) {
    row.key = sqlite3_column_int64(statement, 0);
    ReadColumn(statement, 1, row.userID);
    ReadColumn(statement, 2, row.userName);
    ReadColumn(statement, 3, row.password);
    row.passwordRead = true;
}

int BindText(sqlite3_stmt* statement, int index, const std::string& utf8) {
    return sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A stored value's bytes as read, for a comparison with CAST(column AS BLOB).
int BindStored(sqlite3_stmt* statement, int index, const std::string& stored) {
    // Never a null pointer: that would bind NULL, not the empty value.
    return sqlite3_bind_blob(statement, index, stored.empty() ? "" : stored.data(), static_cast<int>(stored.size()),
                             SQLITE_TRANSIENT);
}

class SqliteUserTable final : public UserTable {
public:
    SqliteUserTable(std::shared_ptr<Database> database, bool indexed)
        : database_(std::move(database)), indexed_(indexed) {}
    Status Prepare();

    Outcome<bool> FindFirst(const std::string& foldedID, StoredRow& row) override;
    Outcome<bool> Last(StoredRow& row) override;
    Outcome<bool> NextRow(RowKey after, StoredRow& row) override;
    void LeaveWalk() override { ForgetReadAhead(); }
    Outcome<std::optional<std::string>> PasswordOf(RowKey key) override;
    Outcome<long> Count() override;
    Outcome<bool> Insert(const StoredRow& row, const std::string& foldedID) override;
    Outcome<bool> Rewrite(const StoredRow& read, const std::string& userName, const std::string& password) override;
    Outcome<bool> Exists(RowKey key) override;
    Outcome<bool> Remove(const StoredRow& read) override;

    Outcome<std::optional<KeyCheck>> ReadKeyCheck() override;
    Status WriteKeyCheck(const KeyCheck& check) override;
    void RequireKeyDigest(const std::string& digest) override {
        guarded_ = true;
        requiredDigest_ = digest;
    }

    bool HasLookupIndex() const override { return indexed_; }
    Status BeginReads() override;
    void EndReads() override;

    Status BeginTransaction() override { return database_->BeginTransaction(); }
    Status CommitTransaction() override {
        StopStream();
        return database_->CommitTransaction();
    }
    void RollbackTransaction() override {
        ForgetReadAhead();
        database_->RollbackTransaction();
    }

private:
    Outcome<bool> OneRow(sqlite3_stmt* statement, int rc, StoredRow& row);
    // Whether the write changed its one row, or its error.
    Outcome<bool> Changed(int rc);
    Outcome<bool> StepStream(StoredRow& row);
    void StopStream();
    // A guarded write: inside a transaction (its own, when the caller has none) the key check
    // is compared first, and a check of another phrase answers as a write that matched nothing.
    template <typename Write> Outcome<bool> Guarded(const Write& write);
    Outcome<bool> InsertRow(const StoredRow& row, const std::string& foldedID);
    Outcome<bool> RewriteRow(const StoredRow& read, const std::string& userName, const std::string& password);
    Outcome<bool> RemoveRow(const StoredRow& read);
    // The rows stay allocated, so that the next batch reads into their buffers.
    void ForgetReadAhead() {
        aheadEnd_ = aheadNext_ = 0;
        StopStream();
    }

    std::shared_ptr<Database> database_;
    bool indexed_ = false;
    struct {
        StatementHandle find;
        StatementHandle last;
        StatementHandle walk;
        StatementHandle stream;
        StatementHandle count;
        StatementHandle exactCount;
        StatementHandle insert;
        StatementHandle update;
        StatementHandle password;
        StatementHandle remove;
        StatementHandle beginReads;
        StatementHandle endReads;
    } statements_;
    bool readsOpen_ = false;
    bool guarded_ = false;
    std::string requiredDigest_;
    // Prepared once the file has the key check's table.
    StatementHandle keyCheck_;
    std::vector<StoredRow> ahead_;
    size_t aheadNext_ = 0;
    size_t aheadEnd_ = 0;
    // The stream statement is on the row last given, inside a transaction.
    bool streaming_ = false;
};

Status SqliteUserTable::Prepare() {
    auto& s = statements_;
    // Without its folded column (a file that could not take it) the find scans, still exact.
    const std::string folded = indexed_ ? std::string(kFoldedIDColumn) : std::string(kFoldFunction) + "(UserID)";
    const std::string find = std::string(kColumns) + "WHERE " + folded + " = ?1 ORDER BY rowid LIMIT 1";
    const std::string last = std::string(kColumns) + "ORDER BY rowid DESC LIMIT 1";
    const std::string insert = "INSERT INTO Passwords(UserID, UserName, Password) SELECT ?1, ?2, ?3 "
                               "WHERE NOT EXISTS (SELECT 1 FROM Passwords WHERE " +
                               folded + " = ?4)";
    const std::string walk =
        std::string(kColumns) + "WHERE rowid > ?1 ORDER BY rowid LIMIT " + std::to_string(kWalkBatch);
    const std::string stream = std::string(kColumns) + "WHERE rowid > ?1 ORDER BY rowid";
    const char* count =
        indexed_ ? "SELECT Records FROM PasswordsRecordCount LIMIT 1" : "SELECT count(*) FROM Passwords";
    const struct {
        StatementHandle* handle;
        const char* sql;
    } statements[] = {
        {&s.find, find.c_str()},
        {&s.last, last.c_str()},
        {&s.walk, walk.c_str()},
        {&s.stream, stream.c_str()},
        {&s.count, count},
        {&s.exactCount, "SELECT count(*) FROM Passwords"},
        // The test and the insert are one statement, so no other instance's add comes between.
        {&s.insert, insert.c_str()},
        // Compared as the bytes read, so a record another tool wrote (a BLOB, a character the
        // code page lacks) is still found unchanged.
        {&s.update, "UPDATE Passwords SET UserName = ?1, Password = ?2 WHERE rowid = ?3 "
                    "AND coalesce(CAST(UserName AS BLOB), x'') = ?4 AND coalesce(CAST(Password AS BLOB), x'') = ?5"},
        {&s.password, "SELECT Password FROM Passwords WHERE rowid = ?1"},
        // A freed rowid goes to the next record added, by this instance or another one.
        {&s.remove, "DELETE FROM Passwords WHERE rowid = ?1 AND coalesce(CAST(UserID AS BLOB), x'') = ?2"},
        {&s.beginReads, "BEGIN DEFERRED"},
        {&s.endReads, "COMMIT"},
    };
    for (const auto& [handle, sql] : statements) {
        auto prepared = database_->Prepare(sql);
        if (!prepared) {
            return prepared.error();
        }
        *handle = std::move(prepared).value();
    }
    return {};
}

Outcome<bool> SqliteUserTable::OneRow(sqlite3_stmt* statement, int rc, StoredRow& row) {
    rc = rc == SQLITE_OK ? sqlite3_step(statement) : rc;
    if (rc == SQLITE_ROW) {
        ReadRow(statement, row);
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    return database_->LastError(rc);
}

Outcome<bool> SqliteUserTable::Changed(int rc) {
    if (auto status = database_->check(rc); !status) {
        return status.error();
    }
    return sqlite3_changes(database_->get()) == 1;
}

Outcome<bool> SqliteUserTable::FindFirst(const std::string& foldedID, StoredRow& row) {
    StatementUse use(statements_.find.get());
    return OneRow(use.get(), BindText(use.get(), 1, foldedID), row);
}

Outcome<bool> SqliteUserTable::Last(StoredRow& row) {
    StatementUse use(statements_.last.get());
    return OneRow(use.get(), SQLITE_OK, row);
}

Outcome<bool> SqliteUserTable::NextRow(RowKey after, StoredRow& row) {
    if (streaming_) {
        return StepStream(row);
    }
    if (aheadNext_ == aheadEnd_) {
        ForgetReadAhead();
        // A transaction holds the lock anyway: one statement serves the rest of the walk.
        if (sqlite3_get_autocommit(database_->get()) == 0) {
            sqlite3_bind_int64(statements_.stream.get(), 1, after);
            streaming_ = true;
            return StepStream(row);
        }
        StatementUse use(statements_.walk.get());
        sqlite3_bind_int64(use.get(), 1, after);
        int rc = sqlite3_step(use.get());
        for (; rc == SQLITE_ROW; rc = sqlite3_step(use.get())) {
            if (aheadEnd_ == ahead_.size()) {
                ahead_.emplace_back();
            }
            ReadRow(use.get(), ahead_[aheadEnd_++]);
        }
        if (rc != SQLITE_DONE) {
            ForgetReadAhead();
            return database_->LastError(rc);
        }
    }
    if (aheadNext_ == aheadEnd_) {
        return false;
    }
    std::swap(row, ahead_[aheadNext_++]);
    return true;
}

Outcome<bool> SqliteUserTable::StepStream(StoredRow& row) {
    sqlite3_stmt* stream = statements_.stream.get();
    const int rc = sqlite3_step(stream);
    if (rc == SQLITE_ROW) {
        ReadRow(stream, row);
        return true;
    }
    Outcome<bool> end = rc == SQLITE_DONE ? Outcome<bool>(false) : Outcome<bool>(database_->LastError(rc));
    StopStream();
    return end;
}

void SqliteUserTable::StopStream() {
    if (streaming_) {
        streaming_ = false;
        sqlite3_reset(statements_.stream.get());
        sqlite3_clear_bindings(statements_.stream.get());
    }
}

Outcome<std::optional<std::string>> SqliteUserTable::PasswordOf(RowKey key) {
    // Every row read here comes with its password; asked anyway, the file answers.
    StatementUse use(statements_.password.get());
    sqlite3_bind_int64(use.get(), 1, key);
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW) {
        std::string password;
        ReadColumn(use.get(), 0, password);
        return std::optional<std::string>(std::move(password));
    }
    if (rc == SQLITE_DONE) {
        return std::optional<std::string>();
    }
    return database_->LastError(rc);
}

Outcome<long> SqliteUserTable::Count() {
    const auto count = [&](sqlite3_stmt* statement) -> Outcome<long> {
        StatementUse use(statement);
        const int rc = sqlite3_step(use.get());
        if (rc == SQLITE_ROW) {
            return static_cast<long>(sqlite3_column_int64(use.get(), 0));
        }
        if (rc == SQLITE_DONE) {
            return 0L;
        }
        return database_->LastError(rc);
    };
    auto kept = count(statements_.count.get());
    // A kept counter of 0 (or less, or none) that another tool left wrong would take a table
    // with users for an empty one and lock everybody out; the table itself decides then. An
    // empty table answers at once, so this costs nothing in the common case.
    if (indexed_ && kept && kept.value() <= 0) {
        return count(statements_.exactCount.get());
    }
    return kept;
}

Outcome<std::optional<KeyCheck>> SqliteUserTable::ReadKeyCheck() {
    if (!keyCheck_) {
        // A file made before the check, or by another tool, has no such table.
        const std::string exists =
            "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = '" + std::string(kKeyCheckTable) + "'";
        auto table = database_->Prepare(exists.c_str());
        if (!table) {
            return table.error();
        }
        const int rc = sqlite3_step(table.value().get());
        if (rc == SQLITE_DONE) {
            return std::optional<KeyCheck>();
        }
        if (rc != SQLITE_ROW) {
            return database_->LastError(rc);
        }
        const std::string read = "SELECT Salt, Digest FROM " + std::string(kKeyCheckTable) + " LIMIT 1";
        auto prepared = database_->Prepare(read.c_str());
        if (!prepared) {
            return prepared.error();
        }
        keyCheck_ = std::move(prepared).value();
    }
    StatementUse use(keyCheck_.get());
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) {
        return std::optional<KeyCheck>();
    }
    if (rc != SQLITE_ROW) {
        return database_->LastError(rc);
    }
    KeyCheck check;
    ReadColumn(use.get(), 0, check.salt);
    ReadColumn(use.get(), 1, check.digest);
    return std::optional<KeyCheck>(std::move(check));
}

Status SqliteUserTable::WriteKeyCheck(const KeyCheck& check) {
    // A savepoint, so that the table and its row land together inside a caller's transaction
    // or without one.
    if (auto begun = database_->Execute("SAVEPOINT keycheck"); !begun) {
        return begun;
    }
    if (auto status = WriteKeyCheckTable(*database_, check); !status) {
        (void)database_->Execute("ROLLBACK TO keycheck; RELEASE keycheck");
        keyCheck_.reset();
        return status;
    }
    if (auto released = database_->Execute("RELEASE keycheck"); !released) {
        return released;
    }
    // The table may be new: the check's read is prepared anew.
    keyCheck_.reset();
    return {};
}

template <typename Write> Outcome<bool> SqliteUserTable::Guarded(const Write& write) {
    if (!guarded_) {
        return write();
    }
    const bool own = sqlite3_get_autocommit(database_->get()) != 0;
    if (own) {
        if (auto begun = database_->BeginTransaction(); !begun) {
            return begun.error();
        }
    }
    auto kept = ReadKeyCheck();
    Outcome<bool> written = false;
    if (!kept) {
        written = kept.error();
    } else if ((kept.value() ? kept.value()->digest : std::string()) == requiredDigest_) {
        written = write();
    }
    if (!own) {
        return written;
    }
    if (!written || !written.value()) {
        database_->RollbackTransaction();
        return written;
    }
    if (auto committed = database_->CommitTransaction(); !committed) {
        database_->RollbackTransaction();
        return committed.error();
    }
    return written;
}

Outcome<bool> SqliteUserTable::Insert(const StoredRow& row, const std::string& foldedID) {
    return Guarded([&] { return InsertRow(row, foldedID); });
}

Outcome<bool> SqliteUserTable::InsertRow(const StoredRow& row, const std::string& foldedID) {
    StatementUse use(statements_.insert.get());
    int rc = BindText(use.get(), 1, row.userID);
    rc = rc == SQLITE_OK ? BindText(use.get(), 2, row.userName) : rc;
    rc = rc == SQLITE_OK ? BindText(use.get(), 3, row.password) : rc;
    rc = rc == SQLITE_OK ? BindText(use.get(), 4, foldedID) : rc;
    rc = rc == SQLITE_OK ? sqlite3_step(use.get()) : rc;
    return Changed(rc);
}

Outcome<bool> SqliteUserTable::Rewrite(const StoredRow& read, const std::string& userName,
                                       const std::string& password) {
    return Guarded([&] { return RewriteRow(read, userName, password); });
}

Outcome<bool> SqliteUserTable::RewriteRow(const StoredRow& read, const std::string& userName,
                                          const std::string& password) {
    StatementUse use(statements_.update.get());
    int rc = BindText(use.get(), 1, userName);
    rc = rc == SQLITE_OK ? BindText(use.get(), 2, password) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(use.get(), 3, read.key) : rc;
    rc = rc == SQLITE_OK ? BindStored(use.get(), 4, read.userName) : rc;
    rc = rc == SQLITE_OK ? BindStored(use.get(), 5, read.password) : rc;
    rc = rc == SQLITE_OK ? sqlite3_step(use.get()) : rc;
    return Changed(rc);
}

Outcome<bool> SqliteUserTable::Exists(RowKey key) {
    auto password = PasswordOf(key);
    if (!password) {
        return password.error();
    }
    return password.value().has_value();
}

Outcome<bool> SqliteUserTable::Remove(const StoredRow& read) {
    return Guarded([&] { return RemoveRow(read); });
}

Outcome<bool> SqliteUserTable::RemoveRow(const StoredRow& read) {
    StatementUse use(statements_.remove.get());
    int rc = sqlite3_bind_int64(use.get(), 1, read.key);
    // The ID as it was read: a rowid that another instance freed and reused holds another ID.
    rc = rc == SQLITE_OK ? BindStored(use.get(), 2, read.userID) : rc;
    rc = rc == SQLITE_OK ? sqlite3_step(use.get()) : rc;
    return Changed(rc);
}

Status SqliteUserTable::BeginReads() {
    // Inside a caller's transaction the reads share it already, and COMMIT would end it.
    if (readsOpen_ || sqlite3_get_autocommit(database_->get()) == 0) {
        return {};
    }
    StatementUse use(statements_.beginReads.get());
    auto status = database_->check(sqlite3_step(use.get()));
    readsOpen_ = status.ok();
    return status;
}

void SqliteUserTable::EndReads() {
    if (!readsOpen_) {
        return;
    }
    readsOpen_ = false;
    // A walk under way goes on in batches from its current row.
    StopStream();
    // A transaction that only read has nothing to lose; its end releases the shared lock.
    StatementUse use(statements_.endReads.get());
    (void)sqlite3_step(use.get());
}

} // namespace

Outcome<std::unique_ptr<UserTable>> OpenSqliteUserTable(std::shared_ptr<Database> database) {
    if (auto status = CheckUserTable(*database); !status) {
        return status.error();
    }
    const bool indexed = EnsureLookupSchema(*database);
    auto table = std::make_unique<SqliteUserTable>(std::move(database), indexed);
    if (auto prepared = table->Prepare(); !prepared) {
        return prepared.error();
    }
    return std::unique_ptr<UserTable>(std::move(table));
}

} // namespace tallowick
