// A helper program run as a real child process: its standard output read line by line
// through a pipe, its standard input a pipe the parent can close, SIGKILL at any moment.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tallowick::testing {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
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

    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string buffer_;
    bool ended_ = false;
    bool reaped_ = false;
    int status_ = 0;
};

} // namespace tallowick::testing
