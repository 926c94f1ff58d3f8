// Runs the built tallowick-admin (or another program) with given standard input, and reads
// back what it printed; plus the raw rows and bytes of a user file.
#pragma once

#include "support/SqliteShell.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tallowick::testing {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::filesystem::path AdminBinary();
// The tool in a folder of its own, as an installation lays it out: the program and, beside it,
// the module of date forms that it loads from its own folder.
void CopyAdminProgram(const std::filesystem::path& folder);

// Under the C locale unless told another; standard input is a file, never a terminal.
// Extra environment entries ("NAME=value") go after the inherited ones; an output path other
// than empty takes standard output instead of the captured file (then `out` stays empty).
struct RunOptions {
    std::vector<std::string> environment;
    std::filesystem::path output;
};
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::string& input = "", const std::string& locale = "C", const RunOptions& options = {});
RunResult RunAdmin(const std::vector<std::string>& arguments, const std::string& input = "");

// The sqlite3 shell on the file; fails the test when the shell does.
void Sqlite(const std::filesystem::path& file, const std::string& sql);

} // namespace tallowick::testing
