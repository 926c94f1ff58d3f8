// Keeping typed secrets out of reach: no core dump of either program, and a wipe of a text
// that held a password once it is no longer needed.
#pragma once

#include <string>

namespace tallowick {

// Core dumps off for the whole process (not dumpable, core size 0), so that a crash or a
// SIGQUIT while a password is typed leaves no copy of it on the disk. The first thing each
// program's main does.
void DisableCoreDumps();

// Overwrites every byte the string holds, spare capacity included, in a way the compiler
// cannot drop, then empties it.
void Wipe(std::string& secret);

// Wipes a text when the scope that used it ends, whichever way it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& secret) : secret_(secret) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { Wipe(secret_); }

private:
    std::string& secret_;
};

} // namespace tallowick
