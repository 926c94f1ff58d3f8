// Programs the tests start as real child processes. RunChild runs one to its end with given
// input and environment, optionally as the user nobody, and gives back what it wrote and how it
// ended. ChildProcess keeps one running: its standard output read line by line through a pipe,
// its standard input a pipe the parent can close, SIGKILL at any moment.
#pragma once

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tallowick::testing {

struct ChildOptions {
    // Standard input; a file, never a terminal.
    std::string input;
    // Inherited environment entries that start with one of these ("LC_", "LANG=") are left out.
    std::vector<std::string> dropVariables;
    // "NAME=value" entries put after the inherited ones.
    std::vector<std::string> setVariables;
    // As the user nobody with no other groups, in a fresh folder of that user's that is also its
    // HOME and TMPDIR and is removed afterwards. Only root may ask for it.
    bool asUnprivilegedUser = false;
    // Standard error goes into `out` too, in the order written.
    bool mergeErrors = false;
    // Standard output goes to this file instead of `out` when not empty.
    std::filesystem::path output;
    // A program still running after this long is killed.
    int timeoutMilliseconds = 300000;
};

struct ChildResult {
    // The exit code, 128 and the signal's number when a signal ended it, or -1 when it could
    // not be started (then `err` says why).
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs the command (a program, a path or a name found on PATH, and its arguments; no shell) to
// its end.
ChildResult RunChild(const std::vector<std::string>& command, const ChildOptions& options = {});

class ChildLaunch;

class ChildProcess {
public:
    // The program is a path or a name found on PATH; its standard error is this process's. Of
    // the options only the environment and the user count here.
    explicit ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next complete line, waiting at most timeoutMilliseconds; false at the end of the
    // output or when the wait ran out.
    bool ReadLine(std::string& line, int timeoutMilliseconds);
    // Everything the child still writes, up to the end of its output (it must be ending).
    std::vector<std::string> ReadRemainingLines(int timeoutMilliseconds);

    // Writes to the child's standard input; false when it no longer reads.
    bool Write(const std::string& text);
    // Closes the child's standard input, its signal to finish.
    void CloseInput();
    void Kill(int signal = SIGKILL);
    // The wait status, waiting for the child to end.
    int Wait();

private:
    bool Fill(int timeoutMilliseconds);

    std::unique_ptr<ChildLaunch> launch_;
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string buffer_;
    bool ended_ = false;
    bool reaped_ = false;
    int status_ = 0;
};

} // namespace tallowick::testing
