// delete: removes a user after the delete dialog's question.
#include "tools/Commands.h"

#include "records/UserRecords.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/UserFile.h"
#include "tools/UserLookup.h"

namespace tallowick::admin {

int RunDelete(const Arguments& arguments) {
    ConsoleWindowing windowing(arguments.Has("--yes") ? ConsoleWindowing::Answering::AlwaysYes
                                                      : ConsoleWindowing::Answering::Ask);
    int exitCode = kDone;
    auto module = OpenTarget(arguments, windowing, exitCode);
    if (!module) {
        return exitCode;
    }
    const auto user = FindUser(*module, arguments.positional[0], exitCode);
    if (!user) {
        return exitCode;
    }
    module->LastAnswer = windowing.MsgBox("Do you really wish to delete User " + user->id + ", " + user->name,
                                          vbYesNo + vbCritical, "Delete User");
    if (module->LastAnswer != vbYes) {
        Complain("nothing was deleted");
        return kRefused;
    }
    DeleteUser(*module, user->id);
    return ResultOfChange(windowing);
}

} // namespace tallowick::admin
