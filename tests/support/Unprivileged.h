// Running a test, or a command, as a user whom file modes bind: root reads and writes any file
// whatever its mode, and CI runs the suite as root, so a case about a refused permission must
// run as someone else there to show anything.
#pragma once

#include <string>
#include <vector>

namespace tallowick::testing {

struct UnprivilegedRun {
    // The command's exit code, 128 and the signal's number when a signal ended it, or -1 when it
    // could not be started.
    int exitCode = -1;
    // Its standard output and standard error together.
    std::string output;
};

// Runs the program (a path and its arguments; no shell) as the user nobody with no other
// groups, in a fresh folder of that user's that is also its HOME and TMPDIR and is removed
// afterwards. Only root may call it.
UnprivilegedRun RunAsUnprivilegedUser(const std::vector<std::string>& command);

// For a case that needs file modes to bind. Not as root: false, and the case goes on here. As
// root: runs this one case again in this test program as nobody, reports its failures (or a
// skip) as this case's, and gives true; the caller then returns at once:
//     if (RerunAsUnprivilegedUser()) { return; }
bool RerunAsUnprivilegedUser();

} // namespace tallowick::testing
