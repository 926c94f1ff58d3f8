// Finding an existing user for passwd, delete and expire, and learning from the console layer
// whether WriteUser or DeleteUser succeeded, since neither tells its caller.
#pragma once

#include "app/AccessModule.h"
#include "tools/ConsoleWindowing.h"

#include <optional>
#include <string>

namespace tallowick::admin {

struct FoundUser {
    Text id; // as stored
    Text name;
};

// The first user whose ID matches (letter case ignored); complains when there is none.
Outcome<FoundUser> FindUser(AccessModule& module, const std::string& idArgument);

// ReadUser in current-user mode on that user, whose record FindUser has just made current.
// Fails, after a complaint, when its record does not read back whole (its level or password
// would be guessed; exit 1), or when the store fails (exit 3).
Status ReadAsCurrentUser(AccessModule& module, const FoundUser& user);

// kDone when the procedure showed its success box, kStoreFailed after its error box, kRefused
// when it showed neither (the record vanished meanwhile).
int ResultOfChange(const ConsoleWindowing& windowing);

} // namespace tallowick::admin
