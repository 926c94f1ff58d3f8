// expire: the expiry set to now, so that the next login leads into the change of password.
#include "tools/Commands.h"

#include "records/DateTimeText.h"
#include "records/SecretMemory.h"
#include "records/UserRecords.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/UserFile.h"
#include "tools/UserLookup.h"

namespace tallowick::admin {

int RunExpire(const Arguments& arguments) {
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
    Text record = module->CurrentPassword + "|" + module->CurrentLevel + "|" + module->CurrentLastChange + "|" +
                  DateTimeText(NowInWholeSeconds());
    const WipeOnExit wipeRecord(record);
    WriteUser(*module, false, user->id, module->CurrentUserName, record);
    return ResultOfChange(windowing);
}

} // namespace tallowick::admin
