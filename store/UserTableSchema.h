// The schema of the user file: table Passwords as every tool sees it, plus the lookup index
// and record counter the program adds. Both extras use only SQLite's built-in functions, so
// the sqlite3 shell can still insert and delete rows, and they stay correct when it does.
#pragma once

#include "Database.h"
#include "store/KeyCheck.h"

#include <string>
#include <vector>

namespace tallowick {

// The generated column of the user file that holds UserID folded as store/StoreRules.h folds
// it, and its index.
inline constexpr const char* kFoldedIDColumn = "UserIDFolded";

// The SQL function of that name that folds in C++ (FoldUtf8), registered on every
// connection, for files that lack the column.
inline constexpr const char* kFoldFunction = "tallowick_fold";

// The table that keeps the key check (store/KeyCheck.h) with the records: one row, Salt and
// Digest. A file made before it, or by another tool, has none and takes every write.
inline constexpr const char* kKeyCheckTable = "PasswordsKeyCheck";

// Creates the key check's table when missing and makes check its one row; inside the
// caller's transaction, where a rekey's records are written.
Status WriteKeyCheckTable(Database& database, const KeyCheck& check);

// Creates table Passwords with its extras in a new, empty file.
Status CreateUserTable(Database& database);

// Whether the file has table Passwords with UserID, UserName and Password.
Status CheckUserTable(const Database& database);

// Adds the lookup index and record counter when they are missing. Returns whether the file
// has them afterwards; a file that cannot take them (read-only, locked) still works, slower.
bool EnsureLookupSchema(Database& database);

// The kept record counter against the table itself. Another tool's REPLACE INTO, a restore or
// a hand edit can leave it wrong; the record set never takes a counter of 0 for an empty table
// without asking the table.
struct CounterState {
    bool kept = false;             // the file has the counter table
    std::vector<long long> values; // its rows; exactly one when it is sound
    long long records = 0;         // rows of Passwords
    bool Agrees() const { return !kept || (values.size() == 1 && values[0] == records); }
};
Outcome<CounterState> ReadCounterState(const Database& database);

// Sets the counter to the number of rows, in one write transaction.
Status RepairCounter(Database& database);

} // namespace tallowick
