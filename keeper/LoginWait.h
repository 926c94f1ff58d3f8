// The wait after a failed login, held for the whole machine: a small file beside the user file,
// writable only by the keeper's group, holds the moment before which no login may be compared.
// A login records the moment of its own earliest next try before its comparison is made, so
// a keeper killed while it waits (it runs under the user's own ID) still holds back the next
// one; a success clears its record and answers at once.
#pragma once

#include "text/Outcome.h"

#include <chrono>
#include <filesystem>

namespace tallowick::keeper {

// A failure waits this long before its answer (login.defs' FAIL_DELAY).
inline constexpr std::chrono::milliseconds kFailedLoginDelay{3000};

// The wait file's name, in the folder of the user file it guards.
inline constexpr const char* kLoginWaitFileName = "tallowick-login-wait";

// The number of a wait file that cannot be used: the login is refused, not tried unguarded.
inline constexpr long kLoginWaitUnusable = 3046;

class LoginWait {
public:
    // Waits until the file's moment has passed (another login's failure, or one whose keeper
    // ended before its answer), then records now + delay, all under the file's lock, which is
    // never held while waiting. The file is made when missing (mode 0660).
    static Outcome<LoginWait> Begin(const std::filesystem::path& file, std::chrono::milliseconds delay);

    LoginWait(LoginWait&&) noexcept;
    LoginWait& operator=(LoginWait&&) = delete;
    ~LoginWait(); // neither Succeeded nor Failed: the record stays, as for a killed keeper

    // The comparison matched: the record is cleared, unless a later login recorded its own.
    void Succeeded();
    // It did not: returns once the recorded moment has passed.
    void Failed();

private:
    LoginWait(std::filesystem::path file, std::int64_t recordedUntil);
    std::filesystem::path file_;
    std::int64_t recordedUntil_; // the moment recorded, in milliseconds of the real-time clock
    bool settled_ = false;
};

} // namespace tallowick::keeper
