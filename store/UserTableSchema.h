// The schema of the user file: table Passwords as every tool sees it, plus the lookup index
// and record counter the program adds. Both extras use only SQLite's built-in functions, so
// the sqlite3 shell can still insert and delete rows, and they stay correct when it does.
#pragma once

#include "Database.h"

#include <string>

namespace tallowick {

// SQL that upper-cases a UTF-8 column as the program's code page does.
std::string FoldedExpression(const char* column);

// Creates table Passwords with its extras in a new, empty file.
Status CreateUserTable(const Database& database);

// Whether the file has table Passwords with UserID, UserName and Password.
Status CheckUserTable(const Database& database);

// Adds the lookup index and record counter when they are missing. Returns whether the file
// has them afterwards; a file that cannot take them (read-only, locked) still works, slower.
bool EnsureLookupSchema(const Database& database);

} // namespace tallowick
