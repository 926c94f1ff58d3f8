// The exit codes of tallowick-admin, the same for every command.
#pragma once

#include "text/Outcome.h"

namespace tallowick::admin {

enum ExitCode : int {
    kDone = 0,
    kRefused = 1,     // an entry or a record broke a rule; nothing was changed
    kUsage = 2,       // wrong arguments or input that is not in the expected form
    kStoreFailed = 3, // the user file or its settings could not be used
};

// A step of a command that failed after it complained: the exit code is the error's number.
inline Error Stopped(ExitCode code) {
    return Error{code, {}};
}
inline int ExitCodeOf(const Error& error) {
    return static_cast<int>(error.number);
}

} // namespace tallowick::admin
