// The exit codes of tallowick-admin, the same for every command, and the step that stops with one.
#pragma once

#include "text/Outcome.h"

namespace tallowick::admin {

enum ExitCode : int {
    kDone = 0,
    kRefused = 1,     // an entry or a record broke a rule; nothing was changed
    kUsage = 2,       // wrong arguments or input that is not in the expected form
    kStoreFailed = 3, // the user file or its settings could not be used
};

// A step of a command that failed after it complained, with the code the command ends with.
// A type of its own, so that a store's error number cannot pass for an exit code.
struct Stop {
    ExitCode code;
};

// What a step of a command gives: its value, or the stop after its complaint.
template <typename T> using Step = Outcome<T, Stop>;

inline Stop Stopped(ExitCode code) {
    return Stop{code};
}
inline ExitCode ExitCodeOf(const Stop& stop) {
    return stop.code;
}

} // namespace tallowick::admin
