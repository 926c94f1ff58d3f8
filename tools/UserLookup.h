// Finding an existing user for passwd, delete and expire, and the exit code of what a change
// answered.
#pragma once

#include "app/AccessModule.h"
#include "records/UserRecords.h"
#include "tools/ExitCode.h"

#include <optional>
#include <string>

namespace tallowick::admin {

struct FoundUser {
    Text id; // as stored
    Text name;
};

// The first user whose ID matches (letter case ignored); complains when there is none.
Step<FoundUser> FindUser(AccessModule& module, const std::string& idArgument);

// ReadUser in current-user mode on that user, found by FindUser. Stops, after a complaint,
// when the user is gone meanwhile or its record does not read back whole (its level or
// password would be guessed; exit 1), or when the store fails (exit 3).
Step<void> ReadAsCurrentUser(AccessModule& module, const FoundUser& user);

// kDone when stored or deleted, kRefused when the user no longer exists, kStoreFailed when
// a step failed.
ExitCode ExitCodeOf(const WriteAnswer& answer);
ExitCode ExitCodeOf(const DeleteAnswer& answer);

} // namespace tallowick::admin
