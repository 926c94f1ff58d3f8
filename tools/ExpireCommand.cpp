// expire: the expiry set to now, so that the next login leads into the change of password.
#include "tools/Commands.h"

#include "records/LocalDateTime.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "text/SecretMemory.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/UserFile.h"
#include "tools/UserLookup.h"

namespace tallowick::admin {
namespace {

// Rewrites one user's record with the present time as its expiry, by looking the user up, reading
// the record into the module's Current fields and writing it back joined anew; the first step that
// fails gives the exit code.
ExitCode ExpireOne(const Arguments& arguments, AccessModule& module) {
    const auto user = FindUser(module, arguments.positional[0]);
    if (!user) {
        return ExitCodeOf(user.error());
    }
    if (auto read = ReadAsCurrentUser(module, user.value()); !read) {
        return ExitCodeOf(read.error());
    }
    // Needs the successful read above: three of the four parts come from what it left in the
    // module, and just the expiry is new.
    Text record = JoinPasswordText(module.CurrentPassword, module.CurrentLevel, module.CurrentLastChange,
                                   LocalDateTimeText(LocalNowInWholeSeconds()));
    // Stands before the write so that it covers a failed write too, since record contains the
    // password.
    const WipeOnExit wipeRecord(record);
    return ExitCodeOf(WriteUser(module, false, user->id, module.CurrentUserName, record));
}

} // namespace

ExitCode RunExpire(const Arguments& arguments) {
    ConsoleWindowing windowing;
    return RunOnTarget(arguments, windowing, [&](AccessModule& module) { return ExpireOne(arguments, module); });
}

} // namespace tallowick::admin
