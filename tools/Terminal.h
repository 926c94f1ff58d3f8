// Reading entries: from the terminal with a prompt (without echo for passwords), or one line
// each from standard input when it is not a terminal, so scripts can pipe them in.
#pragma once

#include "text/Outcome.h"

#include <optional>
#include <string>

namespace tallowick::admin {

bool StdinIsTerminal();

// One line of standard input without its line ending, as typed (UTF-8); nothing at its end.
// On a terminal the prompt goes to standard error first; hidden turns the echo off.
std::optional<std::string> ReadEntry(const char* prompt, bool hidden);

} // namespace tallowick::admin
