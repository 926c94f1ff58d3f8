// The sqlite3 shell and raw reads of a test's user file.
#include "support/SqliteShell.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <ostream>

namespace tallowick::testing {

bool RunShell(const std::filesystem::path& file, const std::string& sql) {
    ChildOptions options;
    // The newline ends the last line of the SQL for the shell.
    options.input = sql + "\n";
    // With -bail the shell stops at the first error, so later statements do not run and the exit
    // code tells of it.
    const ChildResult shell = RunChild({"sqlite3", "-bail", file.string()}, options);
    // What the shell objected to belongs in the test's log.
    std::fputs(shell.err.c_str(), stderr);
    return shell.exitCode == 0;
}

std::vector<ColumnTexts> QueryColumns(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<ColumnTexts> rows;
    // Read-only without the create flag, so a missing file is a failure instead of a new empty
    // database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
        // SQLite wants the handle closed even after a failed open, and its message has to be read
        // before that.
        sqlite3_close(db);
        return rows;
    }
    // Waits up to 5000 ms for another connection's lock before giving up as busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    // Starts as done, so a failed prepare, which leaves the statement null, skips the loop and is
    // not reported twice.
    int rc = SQLITE_DONE;
    while (statement != nullptr && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ColumnTexts row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            // The pointer lasts only until the next step, so the text is copied into the row; it
            // is null for NULL.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            row.push_back(text == nullptr ? std::nullopt : std::optional<std::string>(text));
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    // Finalize comes first, since sqlite3_close refuses a connection with open statements.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> Query(const std::filesystem::path& file, const std::string& sql) {
    std::vector<std::string> rows;
    for (const ColumnTexts& columns : QueryColumns(file, sql)) {
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Columns "a", NULL and "b" give "a|<null>|b".
            row += (i > 0 ? "|" : "") + columns[i].value_or("<null>");
        }
        rows.push_back(row);
    }
    return rows;
}

void PrintTo(const RawRow& row, std::ostream* out) {
    *out << "{" << row.id << " | " << row.name << " | " << row.password << "}";
}

std::vector<RawRow> RawRows(const std::filesystem::path& file) {
    std::vector<RawRow> rows;
    for (const ColumnTexts& row : QueryColumns(file, kEveryUserRow)) {
        // The positions follow the column order in kEveryUserRow, so the two must change together.
        rows.push_back({row[0].value_or("<NULL>"), row[1].value_or("<NULL>"), row[2].value_or("<NULL>")});
    }
    return rows;
}

} // namespace tallowick::testing
