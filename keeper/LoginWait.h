// The wait after a failed login, held for the whole machine: a small file beside the user file,
// writable only by the keeper's group, holds the moment before which no login may be compared.
// A login records the moment of its own earliest next try before its comparison is made, so
// a keeper killed while it waits (it runs under the user's own ID) still holds back the next
// one; a success clears its record and answers at once.
#pragma once

#include "text/Outcome.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>

namespace tallowick::keeper {

// A failure waits this long before its answer (login.defs' FAIL_DELAY).
inline constexpr std::chrono::milliseconds kFailedLoginDelay{3000};

// The wait file's name, in the folder of the user file it guards.
inline constexpr const char* kLoginWaitFileName = "tallowick-login-wait";

// The number of a wait file that cannot be used: the login is refused, not tried unguarded.
inline constexpr long kLoginWaitUnusable = 3046;

// How long a login tries for the file's lock before it gives up: a keeper stopped (SIGSTOP)
// while it holds the lock must not hold every other login forever.
inline constexpr std::chrono::milliseconds kLoginWaitLockBound{10000};

// Who makes the wait file. A keeper that runs set-group-ID runs under its user's own ID, and a
// file it made would be that user's, whose owner may change its mode or clear it; there the
// package makes it root's (root:tallowick 0660) and the keeper only uses it.
enum class WaitFileOrigin {
    MadeWhenMissing, // a keeper of the user's own files (a build, tests)
    InstalledByRoot, // it must exist and be root's
};

class LoginWait {
public:
    // Waits until the file's moment has passed (another login's failure, or one whose keeper
    // ended before its answer), then records now + delay, all under the file's lock, which is
    // never held while waiting. The file is made when missing (mode 0660); a link or anything
    // but a regular file in its place is refused. A moment further ahead than one delay (a
    // clock set back, a file written by something else) or a content that does not read holds
    // back for one delay at most. kLoginWaitUnusable when the file cannot be opened, read or
    // written, or its lock was not had within lockBound.
    static Outcome<LoginWait> Begin(const std::filesystem::path& file, std::chrono::milliseconds delay,
                                    std::chrono::milliseconds lockBound = kLoginWaitLockBound,
                                    WaitFileOrigin origin = WaitFileOrigin::MadeWhenMissing);

    LoginWait(LoginWait&&) noexcept;
    LoginWait& operator=(LoginWait&&) = delete;
    LoginWait(const LoginWait&) = delete;
    LoginWait& operator=(const LoginWait&) = delete;
    ~LoginWait(); // neither Succeeded nor Failed: the record stays, as for a killed keeper

    // The comparison matched: the record is cleared, unless a later login recorded its own.
    // Waits for nothing but the lock (at most the lock bound; the record stays when it is not had).
    void Succeeded();
    // It did not: returns once the recorded moment has passed on the real-time clock and one
    // delay has passed since the record on the monotonic one, and never later than one delay
    // after this call, whatever the real-time clock does meanwhile.
    void Failed();

    // The moment recorded, in milliseconds of the real-time clock (CLOCK_REALTIME).
    std::int64_t recordedUntil() const { return recordedUntil_; }

private:
    LoginWait(std::filesystem::path file, int fd, std::int64_t recordedUntil, timespec steadyUntil,
              std::chrono::milliseconds delay, std::chrono::milliseconds lockBound);
    std::filesystem::path file_;
    int fd_ = -1;                // the file as Begin opened it, kept for Succeeded's clearing
    std::int64_t recordedUntil_; // the moment recorded, in milliseconds of the real-time clock
    timespec steadyUntil_;       // the same on the monotonic clock, which no one sets
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds lockBound_;
    bool settled_ = false;
};

} // namespace tallowick::keeper
