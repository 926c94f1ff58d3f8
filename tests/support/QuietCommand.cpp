// A command run in this process with its input from a text and its output dropped.
#include "support/QuietCommand.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace tallowick::testing {

int RunQuietlyWithInput(const std::string& input, const std::function<int()>& command) {
    std::istringstream lines(input);
    auto* const savedInput = std::cin.rdbuf(lines.rdbuf());
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const int exitCode = command();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(null);
    std::cin.rdbuf(savedInput);
    std::cin.clear();
    return exitCode;
}

} // namespace tallowick::testing
