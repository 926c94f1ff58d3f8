// Table Passwords of an SQLite user file as the record set's store.
#pragma once

#include "store/Database.h"
#include "store/UserTable.h"

#include <memory>

namespace tallowick {

// Fails when the table or one of its three fields is missing. Gives the file its lookup index
// and record counter when it lacks them (a file that cannot take them still works, slower).
Outcome<std::unique_ptr<UserTable>> OpenSqliteUserTable(std::shared_ptr<Database> database);

} // namespace tallowick
