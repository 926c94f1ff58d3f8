// Running a test case or a command as the user nobody: the child process drops root's user,
// group and supplementary groups before it starts the program.
#include "support/Unprivileged.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace tallowick::testing {

UnprivilegedRun RunAsUnprivilegedUser(const std::vector<std::string>& command) {
    ChildOptions options;
    // The parent's report files and filters are its own.
    options.dropVariables = {"GTEST_"};
    options.asUnprivilegedUser = true;
    options.mergeErrors = true;
    const ChildResult child = RunChild(command, options);
    return {child.exitCode, child.exitCode < 0 ? child.err : child.out};
}

bool RerunAsUnprivilegedUser() {
    if (::geteuid() != 0) {
        return false;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        ADD_FAILURE() << "cannot find this test program to run " << name << " as nobody: " << ec.message();
        return true;
    }
    const UnprivilegedRun run = RunAsUnprivilegedUser({program.string(), "--gtest_filter=" + name});
    // A skip or a filter that matched nothing would pass with exit code 0.
    const bool passed = run.exitCode == 0 && run.output.find("[       OK ] " + name + " ") != std::string::npos;
    EXPECT_TRUE(passed) << "as the user nobody, " << name << " did not pass (exit code " << run.exitCode << "):\n"
                        << run.output;
    if (passed) {
        std::printf("%s ran as the user nobody and passed\n", name.c_str());
    }
    return true;
}

} // namespace tallowick::testing
