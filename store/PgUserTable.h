// Table Passwords on a PostgreSQL server as the record set's store; for PgStore.cpp, which
// opens and creates it.
#pragma once

#include "store/UserTable.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tallowick::pg {

// UserID folded as the program folds it, in the server's SQL.
std::string FoldedUserID();

// The key check's table with its one row, for a new user table and one made before it.
std::string KeyCheckSchema();

// Connects, checks that the table has its three fields and reads what else it has. Each
// connection, the later ones too, logs in with the password file's password when one is named.
Outcome<std::unique_ptr<UserTable>> OpenPgUserTable(const std::string& connectionInfo,
                                                    const std::filesystem::path& passwordFile = {});

} // namespace tallowick::pg
