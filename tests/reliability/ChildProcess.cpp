// Child processes for the reliability tests.
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowick::testing {

// Starts a program with its standard input and output on pipes and ties its life to this object.
// Output travels from poll and read in Fill into buffer_, from which ReadLine cuts complete lines;
// Write and CloseInput serve the other pipe. Once Wait has collected the child, reaped_ stops
// further signals and waits, because the system may give its process ID to another process. If a
// pipe or the fork fails, pid_ stays below one and started() is false.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The copies made by dup2 do not carry the close-on-exec flag, so they survive execv while
        // the four original descriptors close.
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        execv(argv[0], argv.data());
        // Ends the child without running the parent's exit handlers. The fork itself succeeded, so
        // started() is true even then.
        _exit(127);
    }
    // The parent must drop the child's ends: with its own copy of the writing end open, it would
    // never see the end of the output.
    close(out[1]);
    close(in[0]);
    output_ = out[0];
    input_ = in[1];
    if (pid_ < 0) {
        close(output_);
        close(input_);
        output_ = input_ = -1;
    }
}

ChildProcess::~ChildProcess() {
    // Killed before the wait, which could otherwise block on a child still waiting for input.
    if (pid_ > 0 && !reaped_) {
        Kill();
        Wait();
    }
    if (output_ >= 0) {
        close(output_);
    }
    CloseInput();
}

bool ChildProcess::Fill(int timeoutMilliseconds) {
    if (ended_ || output_ < 0) {
        return false;
    }
    pollfd ready{output_, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMilliseconds);
    if (polled <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        // Zero bytes means the end of the output. An interrupted read leaves ended_ false, so a
        // later call may try again.
        ended_ = got == 0 || errno != EINTR;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMilliseconds) {
    // Each chunk read brings at least one byte, so the count of reads is bounded by the
    // output's size; the wait is bounded by the timeout of each read.
    for (int reads = 0; reads < 100000; ++reads) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        if (!Fill(timeoutMilliseconds)) {
            return false;
        }
    }
    return false;
}

std::vector<std::string> ChildProcess::ReadRemainingLines(int timeoutMilliseconds) {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 10000000 && ReadLine(line, timeoutMilliseconds)) {
        lines.push_back(line);
    }
    // A last line cut off by the kill is not a line the child finished.
    buffer_.clear();
    return lines;
}

bool ChildProcess::Write(const std::string& text) {
    size_t done = 0;
    for (int tries = 0; tries < 100000 && input_ >= 0 && done < text.size(); ++tries) {
        // A pipe may take only part of the text, so done marks where the next try goes on.
        const ssize_t wrote = write(input_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno != EINTR) {
            return false;
        }
        done += wrote > 0 ? static_cast<size_t>(wrote) : 0;
    }
    return done == text.size();
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void ChildProcess::Kill(int signal) {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, signal);
    }
}

int ChildProcess::Wait() {
    if (pid_ > 0 && !reaped_) {
        for (int tries = 0; tries < 1000 && waitpid(pid_, &status_, 0) < 0 && errno == EINTR; ++tries) {
        }
        reaped_ = true;
    }
    return status_;
}

} // namespace tallowick::testing
