// Schema of the user file and the extras that keep lookups and counts independent of its size.
#include "UserTableSchema.h"

#include "store/StoreRules.h"

#include <sqlite3.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tallowick {
namespace {

// Builds, checks and repairs the schema of an SQLite user file. The folded UserID comes from two
// chained generated columns, the second of which carries the index, while two triggers keep the
// row count in a table of its own. CreateUserTable and EnsureLookupSchema run the same schema
// builders inside one transaction, so index and counter land together or not at all.
// ReadCounterState reads the kept count beside a real one, and RepairCounter sets it anew from the
// rows.
constexpr const char* kIndexName = "PasswordsFoldedUserID2";
constexpr const char* kFoldingColumn = "UserIDFolding";
constexpr const char* kCounterTable = "PasswordsRecordCount";

// The counter is seeded from the rows already there, and the caller's transaction keeps other
// writers out until the triggers exist: a table of 5 rows starts at 5, and the next insert makes
// it 6. The later statements spell the table's name out, so kCounterTable cannot change alone.
std::string CounterSchema() {
    return std::string("CREATE TABLE ") + kCounterTable +
           "(Records INTEGER NOT NULL);"
           "INSERT INTO PasswordsRecordCount(Records) SELECT count(*) FROM Passwords;"
           "CREATE TRIGGER PasswordsCountOnInsert AFTER INSERT ON Passwords "
           "BEGIN UPDATE PasswordsRecordCount SET Records = Records + 1; END;"
           "CREATE TRIGGER PasswordsCountOnDelete AFTER DELETE ON Passwords "
           "BEGIN UPDATE PasswordsRecordCount SET Records = Records - 1; END;";
}

// Asks table_xinfo because plain table_info leaves generated columns out. An error also reads as a
// missing column.
bool HasColumn(const Database& database, const char* column) {
    auto statement = database.Prepare("SELECT count(*) FROM pragma_table_xinfo('Passwords') WHERE name = ?1");
    if (!statement) {
        return false;
    }
    sqlite3_bind_text(statement.value().get(), 1, column, -1, SQLITE_STATIC);
    return sqlite3_step(statement.value().get()) == SQLITE_ROW && sqlite3_column_int(statement.value().get(), 0) == 1;
}

std::string IndexSchema(const Database& database) {
    // Both columns split the list at the same index, so no pair is lost: with 61 pairs, the first
    // column replaces 0 to 29 and the second 30 to 60.
    const size_t half = AccentedPairs().size() / 2;
    std::string schema;
    if (!HasColumn(database, kFoldingColumn)) {
        schema += std::string("ALTER TABLE Passwords ADD COLUMN ") + kFoldingColumn + " TEXT GENERATED ALWAYS AS (" +
                  ReplaceAccents("upper(UserID)", 0, half) + ") VIRTUAL;";
    }
    // Reads the first column, so it must be added after it. VIRTUAL because ALTER TABLE cannot add
    // a STORED generated column.
    if (!HasColumn(database, kFoldedIDColumn)) {
        schema += std::string("ALTER TABLE Passwords ADD COLUMN ") + kFoldedIDColumn + " TEXT GENERATED ALWAYS AS (" +
                  ReplaceAccents(kFoldingColumn, half, SIZE_MAX) + ") VIRTUAL;";
    }
    return schema + "CREATE INDEX " + kIndexName + " ON Passwords(" + kFoldedIDColumn + ");";
}

// Three names out of four, or a failed query, count as no schema at all.
bool HasLookupSchema(const Database& database) {
    auto statement = database.Prepare("SELECT count(*) FROM sqlite_schema WHERE name IN "
                                      "('PasswordsFoldedUserID2', 'PasswordsRecordCount', "
                                      "'PasswordsCountOnInsert', 'PasswordsCountOnDelete')");
    if (!statement || sqlite3_step(statement.value().get()) != SQLITE_ROW) {
        return false;
    }
    return sqlite3_column_int(statement.value().get(), 0) == 4;
}

} // namespace

Status CreateUserTable(Database& database) {
    TransactionGuard transaction(database);
    if (auto status = transaction.Begin(); !status) {
        return status;
    }
    if (auto status = database.Execute("CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT)"); !status) {
        return status;
    }
    // A failure here returns with the guard still open, which rolls back the new Passwords table
    // as well.
    const std::string schema = IndexSchema(database) + CounterSchema();
    if (auto status = database.Execute(schema.c_str()); !status) {
        return status;
    }
    return transaction.Commit();
}

// Opens no transaction of its own: the caller's must hold the delete and the insert together, or a
// failure between them leaves no check.
Status WriteKeyCheckTable(Database& database, const KeyCheck& check) {
    const std::string table = kKeyCheckTable;
    const std::string schema = "CREATE TABLE IF NOT EXISTS " + table +
                               "(Salt TEXT NOT NULL, Digest TEXT NOT NULL); DELETE FROM " + table + ";";
    if (auto status = database.Execute(schema.c_str()); !status) {
        return status;
    }
    const std::string insert = "INSERT INTO " + table + "(Salt, Digest) VALUES (?1, ?2)";
    auto statement = database.Prepare(insert.c_str());
    if (!statement) {
        return statement.error();
    }
    sqlite3_stmt* raw = statement.value().get();
    int rc = sqlite3_bind_text(raw, 1, check.salt.data(), static_cast<int>(check.salt.size()), SQLITE_TRANSIENT);
    rc = rc == SQLITE_OK
             ? sqlite3_bind_text(raw, 2, check.digest.data(), static_cast<int>(check.digest.size()), SQLITE_TRANSIENT)
             : rc;
    return database.check(rc == SQLITE_OK ? sqlite3_step(raw) : rc);
}

Status CheckUserTable(const Database& database) {
    // Preparing already resolves the table and its three fields, so the statement is never
    // stepped.
    auto statement = database.Prepare("SELECT UserID, UserName, Password FROM Passwords LIMIT 0");
    if (!statement) {
        return statement.error();
    }
    return {};
}

// A complete schema returns before any write lock is taken. The rebuild leaves existing generated
// columns in place, and IndexSchema skips them. On failure the drops are rolled back too.
bool EnsureLookupSchema(Database& database) {
    if (HasLookupSchema(database)) {
        return true;
    }
    TransactionGuard transaction(database);
    if (!transaction.Begin()) {
        return false;
    }
    // A half-made set from an older or damaged file is replaced as a whole.
    const std::string schema = std::string("DROP INDEX IF EXISTS ") + kIndexName +
                               "; DROP TRIGGER IF EXISTS PasswordsCountOnInsert;"
                               "DROP TRIGGER IF EXISTS PasswordsCountOnDelete;"
                               "DROP TABLE IF EXISTS PasswordsRecordCount;" +
                               IndexSchema(database) + CounterSchema();
    if (!database.Execute(schema.c_str())) {
        return false;
    }
    return transaction.Commit().ok();
}

Outcome<CounterState> ReadCounterState(const Database& database) {
    CounterState state;
    const auto read = [&](const char* sql, const auto& take) -> Status {
        auto statement = database.Prepare(sql);
        if (!statement) {
            return statement.error();
        }
        int rc = sqlite3_step(statement.value().get());
        for (; rc == SQLITE_ROW; rc = sqlite3_step(statement.value().get())) {
            take(statement.value().get());
        }
        return database.check(rc);
    };
    // One read transaction, so that no writer comes between the counter and the count.
    if (auto begun = database.Execute("BEGIN DEFERRED"); !begun) {
        return begun.error();
    }
    Status status = read("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'PasswordsRecordCount'",
                         [&](sqlite3_stmt* row) { state.kept = sqlite3_column_int(row, 0) == 1; });
    // A file without the counter is an answer, not an error: kept stays false and values empty,
    // where querying the missing table would fail.
    if (status && state.kept) {
        status = read("SELECT Records FROM PasswordsRecordCount",
                      [&](sqlite3_stmt* row) { state.values.push_back(sqlite3_column_int64(row, 0)); });
    }
    if (status) {
        status = read("SELECT count(*) FROM Passwords",
                      [&](sqlite3_stmt* row) { state.records = sqlite3_column_int64(row, 0); });
    }
    (void)database.Execute("COMMIT");
    // The COMMIT runs after a failed read too, so the connection does not stay inside the
    // transaction.
    if (!status) {
        return status.error();
    }
    return state;
}

// Leaves exactly one counter row, however many there were. The counter table must exist, or the
// delete fails and nothing changes.
Status RepairCounter(Database& database) {
    TransactionGuard transaction(database);
    if (auto status = transaction.Begin(); !status) {
        return status;
    }
    if (auto status = database.Execute("DELETE FROM PasswordsRecordCount;"
                                       "INSERT INTO PasswordsRecordCount(Records) SELECT count(*) FROM Passwords");
        !status) {
        return status;
    }
    return transaction.Commit();
}

} // namespace tallowick
