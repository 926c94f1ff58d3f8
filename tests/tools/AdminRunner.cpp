// Child processes for the tool's tests.
#include "AdminRunner.h"

#include "records/DateFormsModule.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

namespace tallowick::testing {

// Starts programs through RunChild with a fixed locale and hands back their exit code and output.
// RunAdmin and Sqlite both go through RunProgram, which sets up the child's input and environment.
std::filesystem::path AdminBinary() {
    return std::filesystem::path(TALLOWICK_BUILD_DIR) / "tallowick-admin";
}

void CopyAdminProgram(const std::filesystem::path& folder) {
    // copy_file throws when the target exists, so the folder must not hold a copy yet.
    std::filesystem::copy_file(AdminBinary(), folder / "tallowick-admin");
    std::filesystem::copy_file(std::filesystem::path(TALLOWICK_BUILD_DIR) / kDateFormsModuleFile,
                               folder / kDateFormsModuleFile);
}

RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::string& input, const std::string& locale, const RunOptions& options) {
    ChildOptions child;
    child.input = input;
    // The inherited locale settings are dropped, so the messages and dates a test compares do not
    // depend on the machine.
    child.dropVariables = {"LC_", "LANG=", "LANGUAGE="};
    child.setVariables = {"LC_ALL=" + locale, "LANG=" + locale};
    child.setVariables.insert(child.setVariables.end(), options.environment.begin(), options.environment.end());
    child.output = options.output;
    std::vector<std::string> command{program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ChildResult run = RunChild(command, child);
    return {run.exitCode, run.out, run.err};
}

RunResult RunAdmin(const std::vector<std::string>& arguments, const std::string& input) {
    return RunProgram(AdminBinary(), arguments, input);
}

void Sqlite(const std::filesystem::path& file, const std::string& sql) {
    // With -bail the shell stops at the first statement that fails. The ASSERT below leaves only
    // this function; the calling test goes on with the failure recorded.
    const RunResult shell = RunProgram("/usr/bin/sqlite3", {"-bail", file.string()}, sql);
    ASSERT_EQ(shell.exitCode, 0) << shell.err;
}

} // namespace tallowick::testing
