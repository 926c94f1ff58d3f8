// delete: removes a user after the delete dialog's question.
#include "tools/Commands.h"

#include "records/UserRecords.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/Printable.h"
#include "tools/UserFile.h"
#include "tools/UserLookup.h"

namespace tallowick::admin {
namespace {

ExitCode DeleteOne(const Arguments& arguments, ConsoleWindowing& windowing, AccessModule& module) {
    const auto user = FindUser(module, arguments.positional[0]);
    if (!user) {
        return ExitCodeOf(user.error());
    }
    // The dialog's question, with the ID and the name shown as list shows them: two users that
    // differ only in a blank at the end or a no-break space must not pass for each other here.
    module.LastAnswer =
        windowing.MsgBox("Do you really wish to delete User " + MarkedField(user->id) + ", " + MarkedField(user->name),
                         vbYesNo + vbCritical, "Delete User");
    if (module.LastAnswer != vbYes) {
        Complain("nothing was deleted");
        return kRefused;
    }
    return ExitCodeOf(DeleteUser(module, user->id));
}

} // namespace

ExitCode RunDelete(const Arguments& arguments) {
    ConsoleWindowing windowing(arguments.Has("--yes") ? ConsoleWindowing::Answering::AlwaysYes
                                                      : ConsoleWindowing::Answering::Ask);
    return RunOnTarget(arguments, windowing,
                       [&](AccessModule& module) { return DeleteOne(arguments, windowing, module); });
}

} // namespace tallowick::admin
