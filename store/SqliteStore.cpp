// The record set over an SQLite user file; the file's connections are opened and created in
// Database.cpp, beside the connection they set up.
#include "store/SqliteStore.h"

#include "store/SqliteUserTable.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace tallowick {

Outcome<std::unique_ptr<RecordSet>> CreateDynaset(std::shared_ptr<Database> database, std::string_view table) {
    if (table != "Passwords") {
        return Error{SQLITE_ERROR, "no such table: " + std::string(table)};
    }
    auto opened = OpenSqliteUserTable(std::move(database));
    if (!opened) {
        return opened.error();
    }
    return std::make_unique<RecordSet>(std::move(opened).value());
}

} // namespace tallowick
