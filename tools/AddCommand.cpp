// add: a new user, or an edit of an existing one after the dialog's question.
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

// Adds one user, or edits the one already stored under the ID once the question is answered with
// yes. RunAdd has the target opened and passes its module to AddUser, which reads the entries,
// looks the ID up and writes only when both steps succeeded.
ExitCode AddUser(ConsoleWindowing& windowing, AccessModule& module) {
    const auto entries = ReadUserEntries(Ask::NameIDLevelPassword);
    if (!entries) {
        return ExitCodeOf(entries.error());
    }
    RecordSet& records = *module.UserRecords;
    if (auto found = records.FindFirst(entries->id); !found) {
        Complain("the user file cannot be searched: " + codepage::ToUtf8(found.error().description));
        return kStoreFailed;
    }
    bool isNewUser = true;
    // NoMatch tells the result of the FindFirst above, so no other search may come between them.
    if (!records.NoMatch()) {
        windowing.Beep();
        module.LastAnswer =
            windowing.MsgBox("User Exist! Is this an Edit?", vbYesNo + vbCritical, "Edit of Existing User");
        if (module.LastAnswer != vbYes) {
            Complain("nothing was written");
            return kRefused;
        }
        isNewUser = false;
    }
    Text password = codepage::UCase(entries->password);
    // The level must be one that LevelDigit accepts, since its result is dereferenced untested.
    Text record = NewPasswordTextAt(password, *LevelDigit(entries->level), std::time(nullptr));
    // Declared after both texts, so the guards are destroyed first and wipe them while they still
    // exist, once WriteUser has returned.
    const WipeOnExit wipePassword(password), wipeRecord(record);
    return ExitCodeOf(
        WriteUser(module, isNewUser, codepage::UCase(entries->id), codepage::UCase(entries->name), record));
}

} // namespace

ExitCode RunAdd(const Arguments& arguments) {
    ConsoleWindowing windowing(arguments.Has("--yes") ? ConsoleWindowing::Answering::AlwaysYes
                                                      : ConsoleWindowing::Answering::Ask);
    return RunOnTarget(arguments, windowing, [&](AccessModule& module) { return AddUser(windowing, module); });
}

} // namespace tallowick::admin
