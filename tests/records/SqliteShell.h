// The sqlite3 shell run on a test's user file, and the file's rows read through a connection
// of their own, so that tests see what is on disk rather than what the record set holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tallowick::testing {

// Feeds the SQL to the sqlite3 command-line shell; true when it exits cleanly.
bool RunShell(const std::filesystem::path& file, const std::string& sql);

// UserID, UserName and Password of every row in rowid order, joined by "|", as stored (UTF-8).
std::vector<std::string> RawRows(const std::filesystem::path& file);

} // namespace tallowick::testing
