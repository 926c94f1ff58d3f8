// The start of the program's own logic.
#include "app/Main.h"

#include "app/Users.h"

namespace tallowick {
namespace {

// Why the users could not be opened does not matter to the user, who is told one thing.
UserRecordsOpening OpenPlacedUsers(Users& users) {
    const UsersStep failed = OpenUsers(users);
    UserRecordsOpening opening;
    opening.database = users.database;
    if (failed) {
        opening.records = failed->error;
    } else {
        opening.records = std::move(users.records);
    }
    return opening;
}

void ReportMissingFile(AccessModule& module) {
    module.platform.Beep();
    module.platform.MsgBox("Password file could not be found or is corrupt. Call Technical Support at " +
                               module.settings.SupportPhone + ".",
                           vbCritical, kMissingFileTitle);
    module.platform.End(EndStatus::UsersUnusable);
}

} // namespace

UserRecordsOpening OpenUserRecords(const Settings& settings, const std::filesystem::path& programFolder) {
    Users users = PlaceUsers(UsersRequest{programFolder, {}, {}}, settings);
    return OpenPlacedUsers(users);
}

StartReads ReadBeforeWindows(const std::filesystem::path& programFolder) {
    StartReads reads;
    Users users;
    // Without a command line, the settings are all that locating the users can refuse.
    if (const UsersStep failed = LocateUsers(UsersRequest{programFolder, {}, {}}, users)) {
        reads.settings = failed->error;
        return reads;
    }
    reads.settings = users.settings;
    reads.users = OpenPlacedUsers(users);
    return reads;
}

void Main(AccessModule& module, StartWindows& windows) {
    Main(module, windows, OpenUserRecords(module.settings, module.programFolder));
}

void Main(AccessModule& module, StartWindows& windows, UserRecordsOpening opened) {
    if (opened.keeper) {
        module.RecordKeeper = std::move(opened.keeper);
    } else if (!opened.records) {
        ReportMissingFile(module);
        return;
    } else {
        module.UserRecords = std::move(opened.records).value();
    }
    windows.ShowMainForm();
    windows.ShowLoginDialog();
}

void ReportUnusableSettings(Windowing& windowing, const Error& error) {
    windowing.Beep();
    windowing.MsgBox(error.description, vbCritical, "Tallowick Settings");
    windowing.End(EndStatus::UsersUnusable);
}

} // namespace tallowick
