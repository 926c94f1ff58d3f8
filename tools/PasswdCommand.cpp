// passwd: a new password for an existing user; the level stays, the dates start anew.
#include "tools/Commands.h"

#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "text/SecretMemory.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/UserEntry.h"
#include "tools/UserFile.h"
#include "tools/UserLookup.h"

namespace tallowick::admin {
namespace {

ExitCode ChangePassword(const Arguments& arguments, AccessModule& module) {
    const auto user = FindUser(module, arguments.positional[0]);
    if (!user) {
        return ExitCodeOf(user.error());
    }
    if (auto read = ReadAsCurrentUser(module, user.value()); !read) {
        return ExitCodeOf(read.error());
    }
    const auto entries = ReadUserEntries(Ask::PasswordOnly);
    if (!entries) {
        return ExitCodeOf(entries.error());
    }
    // As the change-password dialog stores it: the current level, the name unchanged.
    Text password = codepage::UCase(entries->password);
    Text record = NewPasswordTextAt(password, module.CurrentLevel, std::time(nullptr));
    const WipeOnExit wipePassword(password), wipeRecord(record);
    return ExitCodeOf(WriteUser(module, false, user->id, module.CurrentUserName, record));
}

} // namespace

ExitCode RunPasswd(const Arguments& arguments) {
    ConsoleWindowing windowing;
    return RunOnTarget(arguments, windowing, [&](AccessModule& module) { return ChangePassword(arguments, module); });
}

} // namespace tallowick::admin
