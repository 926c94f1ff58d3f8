// The record set over the Passwords table of an SQLite file. Each operation is one prepared
// statement, reset as soon as its rows are read so that no lock outlives the call; a walk
// reads ahead a batch of rows after the current rowid, so a walk left part-way holds no lock
// on the file and a long walk costs one query per batch, not per row. Inside a transaction,
// which holds the lock anyway, a walk instead steps one statement from row to row.
#include "RecordSet.h"

#include "UserTableSchema.h"
#include "text/CodePage.h"

#include <sqlite3.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallowick {

using namespace recordset_error;

namespace {

// A row as the file holds it: its texts stay UTF-8 until Fields asks for one, so a walk that
// reads two fields of each row converts only those two.
struct StoredRow {
    std::int64_t rowid = 0;
    std::string userID;
    std::string userName;
    std::string password;
};

} // namespace

// The record set over an SQLite user file.
class SqliteRecordSet final : public RecordSet {
public:
    ~SqliteRecordSet() override;
    SqliteRecordSet(const SqliteRecordSet&) = delete;
    SqliteRecordSet& operator=(const SqliteRecordSet&) = delete;

    Status FindFirst(const Text& userID) override;
    bool NoMatch() const override { return noMatch_; }

    Status MoveFirst() override;
    Status MoveLast() override;
    Status MoveNext() override;
    bool Eof() const override { return eof_; }

    Outcome<long> RecordCount() override;

    Outcome<Text> Fields(std::string_view name) const override;

    Status AddNew() override;
    Status Edit() override;
    Status SetValue(std::string_view name, const Text& value) override;
    Status Update() override;
    Status Delete() override;

    bool HasLookupIndex() const override { return indexed_; }

    Status BeginReads() override;
    void EndReads() override;

    Status BeginTransaction() override { return database_->Execute("BEGIN IMMEDIATE"); }
    Status CommitTransaction() override {
        StopStream();
        return database_->Execute("COMMIT");
    }
    void RollbackTransaction() override {
        ForgetReadAhead();
        (void)database_->Execute("ROLLBACK");
    }

private:
    friend Outcome<std::unique_ptr<RecordSet>> CreateDynaset(std::shared_ptr<Database>, std::string_view);
    struct Statements;
    enum class Pending { None, AddNew, Edit };

    SqliteRecordSet(std::shared_ptr<Database> database, bool indexed);
    void DropPending() { pending_ = Pending::None; }
    Status StepWalk(sqlite3_int64 after);
    Status StepStream();
    void StopStream();
    // Any use but MoveNext ends the read-ahead, so the walk then sees what changed. The rows
    // stay allocated, so that the next batch reads into their buffers.
    void ForgetReadAhead() {
        aheadEnd_ = aheadNext_ = 0;
        StopStream();
    }

    std::shared_ptr<Database> database_;
    std::unique_ptr<Statements> statements_;
    bool indexed_ = false;

    bool hasCurrent_ = false;
    StoredRow current_;
    bool eof_ = false;
    bool noMatch_ = false;
    bool readsOpen_ = false;

    Pending pending_ = Pending::None;
    UserRow buffer_;
    UserRow original_;
    // The edited record as the file holds it, which the code page may not be able to show.
    StoredRow originalStored_;
    std::vector<StoredRow> ahead_;
    size_t aheadNext_ = 0;
    size_t aheadEnd_ = 0;
    // The walk statement is on the current row, inside a transaction.
    bool streaming_ = false;
};

struct SqliteRecordSet::Statements {
    StatementHandle find;
    StatementHandle last;
    StatementHandle walk;
    StatementHandle stream;
    StatementHandle count;
    StatementHandle exactCount;
    StatementHandle insert;
    StatementHandle update;
    StatementHandle exists;
    StatementHandle remove;
    StatementHandle beginReads;
    StatementHandle endReads;
};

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
    row.rowid = sqlite3_column_int64(statement, 0);
    ReadColumn(statement, 1, row.userID);
    ReadColumn(statement, 2, row.userName);
    ReadColumn(statement, 3, row.password);
}

UserRow Converted(const StoredRow& row) {
    return UserRow{row.rowid, codepage::FromUtf8Lossy(row.userID), codepage::FromUtf8Lossy(row.userName),
                   codepage::FromUtf8Lossy(row.password)};
}

int BindText(sqlite3_stmt* statement, int index, const Text& text) {
    const std::string utf8 = codepage::ToUtf8(text);
    return sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A stored value's bytes as read, for a comparison with CAST(column AS BLOB).
int BindStored(sqlite3_stmt* statement, int index, const std::string& stored) {
    // Never a null pointer: that would bind NULL, not the empty value.
    return sqlite3_bind_blob(statement, index, stored.empty() ? "" : stored.data(), static_cast<int>(stored.size()),
                             SQLITE_TRANSIENT);
}

template <typename Row> auto* FieldOf(Row& row, std::string_view name) {
    using Field = decltype(&row.userID);
    if (name == "UserID") {
        return &row.userID;
    }
    if (name == "UserName") {
        return &row.userName;
    }
    if (name == "Password") {
        return &row.password;
    }
    return static_cast<Field>(nullptr);
}

Error ItemNotFound() {
    return Error{kItemNotFound, "Item not found in this collection."};
}
Error NoCurrentRecord() {
    return Error{kNoCurrentRecord, "No current record."};
}

} // namespace

SqliteRecordSet::SqliteRecordSet(std::shared_ptr<Database> database, bool indexed)
    : database_(std::move(database)), statements_(std::make_unique<Statements>()), indexed_(indexed) {}

SqliteRecordSet::~SqliteRecordSet() = default;

Outcome<std::unique_ptr<RecordSet>> CreateDynaset(std::shared_ptr<Database> database, std::string_view table) {
    if (table != "Passwords") {
        return Error{SQLITE_ERROR, "no such table: " + std::string(table)};
    }
    if (auto status = CheckUserTable(*database); !status) {
        return status.error();
    }
    const bool indexed = EnsureLookupSchema(*database);
    std::unique_ptr<SqliteRecordSet> records(new SqliteRecordSet(database, indexed));
    auto& s = *records->statements_;

    // Without its folded column (a file that could not take it) the find scans, still exact.
    const std::string folded = indexed ? std::string(kFoldedIDColumn) : std::string(kFoldFunction) + "(UserID)";
    const std::string find = std::string(kColumns) + "WHERE " + folded + " = ?1 ORDER BY rowid LIMIT 1";
    const std::string last = std::string(kColumns) + "ORDER BY rowid DESC LIMIT 1";
    const std::string insert = "INSERT INTO Passwords(UserID, UserName, Password) SELECT ?1, ?2, ?3 "
                               "WHERE NOT EXISTS (SELECT 1 FROM Passwords WHERE " +
                               folded + " = ?4)";
    const std::string walk =
        std::string(kColumns) + "WHERE rowid > ?1 ORDER BY rowid LIMIT " + std::to_string(kWalkBatch);
    const std::string stream = std::string(kColumns) + "WHERE rowid > ?1 ORDER BY rowid";
    const char* count = indexed ? "SELECT Records FROM PasswordsRecordCount LIMIT 1" : "SELECT count(*) FROM Passwords";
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
        // The UserID of a stored record is never rewritten.
        // Compared as the bytes read, so a record another tool wrote (a BLOB, a character the
        // code page lacks) is still found unchanged.
        {&s.update, "UPDATE Passwords SET UserName = ?1, Password = ?2 WHERE rowid = ?3 "
                    "AND coalesce(CAST(UserName AS BLOB), x'') = ?4 AND coalesce(CAST(Password AS BLOB), x'') = ?5"},
        {&s.exists, "SELECT 1 FROM Passwords WHERE rowid = ?1"},
        // A freed rowid goes to the next record added, by this instance or another one.
        {&s.remove, "DELETE FROM Passwords WHERE rowid = ?1 AND coalesce(CAST(UserID AS BLOB), x'') = ?2"},
        {&s.beginReads, "BEGIN DEFERRED"},
        {&s.endReads, "COMMIT"},
    };
    for (const auto& [handle, sql] : statements) {
        auto prepared = database->Prepare(sql);
        if (!prepared) {
            return prepared.error();
        }
        *handle = std::move(prepared).value();
    }
    return std::unique_ptr<RecordSet>(std::move(records));
}

Status SqliteRecordSet::FindFirst(const Text& userID) {
    ForgetReadAhead();
    DropPending();
    // A find that fails before its query runs matched nothing either.
    noMatch_ = true;
    StatementUse use(statements_->find.get());
    if (auto status = database_->check(BindText(use.get(), 1, codepage::UCase(userID))); !status) {
        return status;
    }
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW) {
        ReadRow(use.get(), current_);
        hasCurrent_ = true;
        eof_ = false;
        noMatch_ = false;
        return {};
    }
    noMatch_ = true;
    return database_->check(rc);
}

Status SqliteRecordSet::MoveLast() {
    ForgetReadAhead();
    DropPending();
    StatementUse use(statements_->last.get());
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW) {
        ReadRow(use.get(), current_);
        hasCurrent_ = true;
        eof_ = false;
        return {};
    }
    if (rc == SQLITE_DONE) {
        hasCurrent_ = false;
        eof_ = true;
        return {};
    }
    return database_->check(rc);
}

Status SqliteRecordSet::StepWalk(sqlite3_int64 after) {
    if (streaming_) {
        return StepStream();
    }
    if (aheadNext_ == aheadEnd_) {
        ForgetReadAhead();
        // A transaction holds the lock anyway: one statement serves the rest of the walk.
        if (sqlite3_get_autocommit(database_->get()) == 0) {
            sqlite3_bind_int64(statements_->stream.get(), 1, after);
            streaming_ = true;
            return StepStream();
        }
        StatementUse use(statements_->walk.get());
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
            return database_->check(rc);
        }
    }
    if (aheadNext_ == aheadEnd_) {
        hasCurrent_ = false;
        eof_ = true;
        return {};
    }
    std::swap(current_, ahead_[aheadNext_++]);
    hasCurrent_ = true;
    eof_ = false;
    return {};
}

Status SqliteRecordSet::StepStream() {
    sqlite3_stmt* stream = statements_->stream.get();
    const int rc = sqlite3_step(stream);
    if (rc == SQLITE_ROW) {
        ReadRow(stream, current_);
        hasCurrent_ = true;
        eof_ = false;
        return {};
    }
    Status status = rc == SQLITE_DONE ? Status{} : database_->check(rc);
    StopStream();
    if (status && rc == SQLITE_DONE) {
        hasCurrent_ = false;
        eof_ = true;
    }
    return status;
}

void SqliteRecordSet::StopStream() {
    if (streaming_) {
        streaming_ = false;
        sqlite3_reset(statements_->stream.get());
        sqlite3_clear_bindings(statements_->stream.get());
    }
}

Status SqliteRecordSet::BeginReads() {
    // Inside a caller's transaction the reads share it already, and COMMIT would end it.
    if (readsOpen_ || sqlite3_get_autocommit(database_->get()) == 0) {
        return {};
    }
    StatementUse use(statements_->beginReads.get());
    auto status = database_->check(sqlite3_step(use.get()));
    readsOpen_ = status.ok();
    return status;
}

void SqliteRecordSet::EndReads() {
    if (!readsOpen_) {
        return;
    }
    readsOpen_ = false;
    // A walk under way goes on in batches from its current row.
    StopStream();
    // A transaction that only read has nothing to lose; its end releases the shared lock.
    StatementUse use(statements_->endReads.get());
    (void)sqlite3_step(use.get());
}

Status SqliteRecordSet::MoveFirst() {
    DropPending();
    ForgetReadAhead();
    return StepWalk(std::numeric_limits<sqlite3_int64>::min());
}

Status SqliteRecordSet::MoveNext() {
    DropPending();
    if (eof_) {
        return NoCurrentRecord();
    }
    // After the current (or just deleted) record, whatever ran since the last move.
    return StepWalk(current_.rowid);
}

Outcome<long> SqliteRecordSet::RecordCount() {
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
    auto kept = count(statements_->count.get());
    // A kept counter of 0 (or less, or none) that another tool left wrong would take a table
    // with users for an empty one and lock everybody out; the table itself decides then. An
    // empty table answers at once, so this costs nothing in the common case.
    if (indexed_ && kept && kept.value() <= 0) {
        return count(statements_->exactCount.get());
    }
    return kept;
}

Outcome<Text> SqliteRecordSet::Fields(std::string_view name) const {
    if (pending_ != Pending::None) {
        const Text* field = FieldOf(buffer_, name);
        if (field == nullptr) {
            return ItemNotFound();
        }
        return *field;
    }
    const std::string* stored = FieldOf(current_, name);
    if (stored == nullptr) {
        return ItemNotFound();
    }
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    return codepage::FromUtf8Lossy(*stored);
}

Status SqliteRecordSet::AddNew() {
    ForgetReadAhead();
    buffer_ = UserRow{};
    pending_ = Pending::AddNew;
    return {};
}

Status SqliteRecordSet::Edit() {
    ForgetReadAhead();
    DropPending();
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    buffer_ = Converted(current_);
    original_ = buffer_;
    originalStored_ = current_;
    pending_ = Pending::Edit;
    return {};
}

Status SqliteRecordSet::SetValue(std::string_view name, const Text& value) {
    if (pending_ == Pending::None) {
        return Error{kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit."};
    }
    Text* field = FieldOf(buffer_, name);
    if (field == nullptr) {
        return ItemNotFound();
    }
    *field = value;
    return {};
}

Status SqliteRecordSet::Update() {
    ForgetReadAhead();
    const Pending pending = pending_;
    pending_ = Pending::None;
    if (pending == Pending::None) {
        return Error{kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit."};
    }
    if (pending == Pending::AddNew) {
        StatementUse use(statements_->insert.get());
        int rc = BindText(use.get(), 1, buffer_.userID);
        rc = rc == SQLITE_OK ? BindText(use.get(), 2, buffer_.userName) : rc;
        rc = rc == SQLITE_OK ? BindText(use.get(), 3, buffer_.password) : rc;
        rc = rc == SQLITE_OK ? BindText(use.get(), 4, codepage::UCase(buffer_.userID)) : rc;
        rc = rc == SQLITE_OK ? sqlite3_step(use.get()) : rc;
        if (auto status = database_->check(rc); !status) {
            return status;
        }
        if (sqlite3_changes(database_->get()) != 1) {
            return Error{kDuplicateID, "A user with this ID exists already; nothing was written."};
        }
        return {};
    }

    // A field the caller left as read keeps the file's own bytes, so that a name the code page
    // cannot show survives a change of password.
    const std::string name =
        buffer_.userName == original_.userName ? originalStored_.userName : codepage::ToUtf8(buffer_.userName);
    const std::string password =
        buffer_.password == original_.password ? originalStored_.password : codepage::ToUtf8(buffer_.password);
    StatementUse use(statements_->update.get());
    int rc = sqlite3_bind_text(use.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    rc = rc == SQLITE_OK
             ? sqlite3_bind_text(use.get(), 2, password.data(), static_cast<int>(password.size()), SQLITE_TRANSIENT)
             : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(use.get(), 3, original_.rowid) : rc;
    rc = rc == SQLITE_OK ? BindStored(use.get(), 4, originalStored_.userName) : rc;
    rc = rc == SQLITE_OK ? BindStored(use.get(), 5, originalStored_.password) : rc;
    rc = rc == SQLITE_OK ? sqlite3_step(use.get()) : rc;
    if (auto status = database_->check(rc); !status) {
        return status;
    }
    if (sqlite3_changes(database_->get()) == 1) {
        current_.userName = name;
        current_.password = password;
        return {};
    }
    // Nothing matched: the record is gone, or another instance changed it since it was read.
    StatementUse probe(statements_->exists.get());
    sqlite3_bind_int64(probe.get(), 1, original_.rowid);
    rc = sqlite3_step(probe.get());
    if (rc == SQLITE_ROW) {
        return Error{kDataChanged, "The record was changed by another user since it was read; nothing was written."};
    }
    if (auto status = database_->check(rc); !status) {
        return status;
    }
    return Error{kRecordDeleted, "Record is deleted."};
}

Status SqliteRecordSet::Delete() {
    ForgetReadAhead();
    DropPending();
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    StatementUse use(statements_->remove.get());
    int rc = sqlite3_bind_int64(use.get(), 1, current_.rowid);
    // The ID as it was read: a rowid that another instance freed and reused holds another ID.
    rc = rc == SQLITE_OK ? BindStored(use.get(), 2, current_.userID) : rc;
    rc = rc == SQLITE_OK ? sqlite3_step(use.get()) : rc;
    if (auto status = database_->check(rc); !status) {
        return status;
    }
    hasCurrent_ = false;
    if (sqlite3_changes(database_->get()) != 1) {
        return Error{kRecordDeleted, "Record is deleted."};
    }
    return {};
}

} // namespace tallowick
