// Running a test case or a command as the user nobody: a child process drops root's user, group
// and supplementary groups before it starts the program.
#include "support/Unprivileged.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tallowick::testing {

UnprivilegedRun RunAsUnprivilegedUser(const std::vector<std::string>& command) {
    UnprivilegedRun run;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || command.empty() || ::geteuid() != 0) {
        run.output = "no user nobody, no command, or not running as root";
        return run;
    }
    const uid_t user = nobody->pw_uid;
    const gid_t group = nobody->pw_gid;
    TempFolder home;
    if (::chown(home.path().c_str(), user, group) != 0) {
        run.output = "cannot give " + home.path().string() + " to nobody: " + std::strerror(errno);
        return run;
    }

    // Everything the child needs is built before the fork, which leaves it one thread.
    std::vector<std::string> environment{"HOME=" + home.path().string(), "TMPDIR=" + home.path().string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        // The parent's report files and filters are its own.
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("GTEST_", 0) != 0) {
            environment.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string folder = home.path().string();

    int output[2];
    if (::pipe(output) != 0) {
        run.output = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0 || ::geteuid() != user ||
            ::chdir(folder.c_str()) != 0) {
            static const char refused[] = "cannot become the user nobody\n";
            (void)!::write(STDERR_FILENO, refused, sizeof refused - 1);
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        static const char missing[] = "cannot start the program as the user nobody\n";
        (void)!::write(STDERR_FILENO, missing, sizeof missing - 1);
        ::_exit(127);
    }
    ::close(output[1]);
    if (child < 0) {
        ::close(output[0]);
        run.output = std::string("fork: ") + std::strerror(errno);
        return run;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        run.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return run;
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
