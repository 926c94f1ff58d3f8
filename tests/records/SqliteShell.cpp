// The sqlite3 shell and raw reads for the record tests.
#include "SqliteShell.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tallowick::testing {

// Changes a database file through the external sqlite3 program and reads its rows back over a
// separate read-only connection. The SQL goes through a script file, so its quotes need no
// escaping for the command line, and -bail stops at the first error with a failing exit code.
bool RunShell(const std::filesystem::path& file, const std::string& sql) {
    const auto script = std::filesystem::path(file).replace_extension(".sql");
    std::ofstream(script) << sql << "\n";
    const std::string command = "sqlite3 -bail '" + file.string() + "' < '" + script.string() + "' > /dev/null";
    const int rc = std::system(command.c_str());
    std::filesystem::remove(script);
    return rc == 0;
}

std::vector<std::string> RawRows(const std::filesystem::path& file) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle to release.
        sqlite3_close(db);
        return {"<cannot open>"};
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid", -1, &statement, nullptr);
    // If preparing fails, statement stays null and the result is empty.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < 3; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            // A NULL column gives a null pointer, from which no std::string may be built.
            row += (i ? "|" : "") + std::string(text ? text : "<null>");
        }
        rows.push_back(row);
    }
    // Must come before the close, which refuses while a statement is open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace tallowick::testing
