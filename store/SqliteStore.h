// The user table in an SQLite file, "password.mdb": opening and creating it, as PgStore.h
// does on a server. The connection itself is Database.h's; the record set's store over the
// file is SqliteUserTable.cpp.
#pragma once

#include "store/Database.h"
#include "store/RecordSet.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace tallowick {

// Opens an existing user file; never creates one. A file that is not an SQLite database, or
// that cannot be read, fails here rather than at the first query.
Outcome<std::shared_ptr<Database>> OpenDatabase(const std::filesystem::path& path);

// Creates a new, empty user file with table Passwords; fails when the file exists. A path that
// is a symbolic link (an installed program reaches its writable folder so) creates the file
// where the link points.
Outcome<std::shared_ptr<Database>> CreateUserFile(const std::filesystem::path& path);

// Where a symbolic link points, relative to the link's folder where the link says so; any
// other path as it is. One level: SQLite itself follows the links of a file it opens.
std::filesystem::path LinkTarget(const std::filesystem::path& path);

// Opens the record set over table "Passwords"; fails when the table or one of its three
// fields is missing. Gives the file its lookup index and record counter when it lacks them.
Outcome<std::unique_ptr<RecordSet>> CreateDynaset(std::shared_ptr<Database> database, std::string_view table);

} // namespace tallowick
