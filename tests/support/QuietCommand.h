// Runs a command of tallowick-admin inside the test's own process, as the power-cut tests need
// (a cut must strike inside the same process): its input from a text, its output dropped.
#pragma once

#include <functional>
#include <string>

namespace tallowick::testing {

// Standard input reads `input`; standard output and error go to /dev/null until it returns.
int RunQuietlyWithInput(const std::string& input, const std::function<int()>& command);

} // namespace tallowick::testing
