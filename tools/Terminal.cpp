// Terminal input; the echo is restored on every way out, an interrupt included. The
// terminal's settings change with TCSADRAIN, never TCSAFLUSH: a flush would throw away what
// was typed ahead, and a reader who answers as soon as the prompt shows would wait forever.
#include "tools/Terminal.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace tallowick::admin {
namespace {

struct termios savedTerminal;
volatile std::sig_atomic_t echoIsOff = 0;

void RestoreEcho() {
    if (echoIsOff) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal);
        echoIsOff = 0;
    }
}

extern "C" void RestoreEchoAndStop(int signal) {
    RestoreEcho();
    // The line typed so far was not echoed, nor is the end of it; what the shell prints next
    // starts on a line of its own.
    (void)!write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class HiddenInput {
public:
    HiddenInput() {
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
            return;
        }
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, RestoreEchoAndStop);
        std::signal(SIGTERM, RestoreEchoAndStop);
        std::signal(SIGHUP, RestoreEchoAndStop);
        echoIsOff = 1;
        if (tcsetattr(STDIN_FILENO, TCSADRAIN, &quiet) != 0) {
            echoIsOff = 0;
        }
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput() {
        RestoreEcho();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
};

std::optional<std::string> ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> ReadEntry(const char* prompt, bool hidden) {
    if (!StdinIsTerminal()) {
        return ReadLine();
    }
    std::optional<std::string> line;
    if (!hidden) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        line = ReadLine();
    } else {
        // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
        HiddenInput quiet;
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        line = ReadLine();
    }
    // The end of input typed at a prompt echoes no line break; a message that follows must
    // not land on the prompt's line.
    if (!line) {
        std::fputs("\n", stderr);
    }
    return line;
}

} // namespace tallowick::admin
