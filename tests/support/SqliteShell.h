// The sqlite3 shell run on a test's user file, and the file's rows read through a connection
// of their own, so that tests see what is on disk rather than what the record set holds.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tallowick::testing {

// Feeds the SQL to the sqlite3 command-line shell on this file; true when it exits cleanly.
bool RunShell(const std::filesystem::path& file, const std::string& sql);

// Every row of a query on the file through a read-only connection of its own, each column's
// text as stored (UTF-8), nothing for NULL. A file or query that fails fails the test.
using ColumnTexts = std::vector<std::optional<std::string>>;
std::vector<ColumnTexts> QueryColumns(const std::filesystem::path& file, const std::string& sql);

// The same rows with the columns joined by "|" and NULL shown as "<null>".
std::vector<std::string> Query(const std::filesystem::path& file, const std::string& sql);

inline constexpr const char* kEveryUserRow = "SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid";

// UserID, UserName and Password of one row as stored (UTF-8), "<NULL>" for NULL.
struct RawRow {
    std::string id;
    std::string name;
    std::string password;
    bool operator==(const RawRow&) const = default;
};
void PrintTo(const RawRow& row, std::ostream* out);

// Every row of Passwords in rowid order.
std::vector<RawRow> RawRows(const std::filesystem::path& file);

} // namespace tallowick::testing
