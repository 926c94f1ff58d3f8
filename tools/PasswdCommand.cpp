// passwd: a new password for an existing user; the level stays, the dates start anew.
#include "tools/Commands.h"

#include "records/DateTimeText.h"
#include "records/SecretMemory.h"
#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/UserEntry.h"
#include "tools/UserFile.h"
#include "tools/UserLookup.h"

namespace tallowick::admin {

int RunPasswd(const Arguments& arguments) {
    ConsoleWindowing windowing;
    int exitCode = kDone;
    auto module = OpenTarget(arguments, windowing, exitCode);
    if (!module) {
        return exitCode;
    }
    const auto user = FindUser(*module, arguments.positional[0], exitCode);
    if (!user || !ReadAsCurrentUser(*module, *user, exitCode)) {
        return exitCode;
    }
    const auto entries = ReadUserEntries(Ask::PasswordOnly, exitCode);
    if (!entries) {
        return exitCode;
    }
    // As the change-password dialog stores it: the current level, the name unchanged.
    Text password = codepage::UCase(entries->password);
    Text record = NewPasswordText(password, module->CurrentLevel);
    const WipeOnExit wipePassword(password), wipeRecord(record);
    WriteUser(*module, false, user->id, module->CurrentUserName, record);
    return ResultOfChange(windowing);
}

} // namespace tallowick::admin
