// Child processes for the tool's tests.
#include "AdminRunner.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tallowick::testing {
namespace {

void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
}

} // namespace

std::filesystem::path AdminBinary() {
    return std::filesystem::path(TALLOWICK_BUILD_DIR) / "tallowick-admin";
}

RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::string& input, const std::string& locale, const RunOptions& options) {
    TempFolder io;
    WriteFile(io / "in", input);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG=", 0) != 0 && entry.rfind("LANGUAGE=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("LC_ALL=" + locale);
    env.push_back("LANG=" + locale);
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& argument : argv) {
        args.push_back(argument.data());
    }
    args.push_back(nullptr);

    const std::string in = (io / "in").string(), err = (io / "err").string();
    const std::string out = options.output.empty() ? (io / "out").string() : options.output.string();
    const pid_t child = fork();
    if (child == 0) {
        const int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                           open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i) {
            dup2(fds[i], i);
            close(fds[i]);
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = options.output.empty() ? FileBytes(io / "out") : std::string();
    result.err = FileBytes(io / "err");
    return result;
}

RunResult RunAdmin(const std::vector<std::string>& arguments, const std::string& input) {
    return RunProgram(AdminBinary(), arguments, input);
}

void Sqlite(const std::filesystem::path& file, const std::string& sql) {
    const RunResult shell = RunProgram("/usr/bin/sqlite3", {"-bail", file.string()}, sql);
    ASSERT_EQ(shell.exitCode, 0) << shell.err;
}

} // namespace tallowick::testing
