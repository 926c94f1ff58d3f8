// The start of the program's own logic.
#include "app/Main.h"

#include "store/PgStore.h"
#include "store/SqliteStore.h"

#include <system_error>

namespace tallowick {
namespace {

void ReportMissingFile(AccessModule& module) {
    module.platform.Beep();
    module.platform.MsgBox("Password file could not be found or is corrupt. Call Technical Support at " +
                               module.settings.SupportPhone + ".",
                           vbCritical, kMissingFileTitle);
    module.platform.End(EndStatus::UsersUnusable);
}

} // namespace

namespace {

// Every write of the program lands only while the records are in the phrase it read, so an
// instance started before a rekey refuses instead of writing a record nobody can read.
void GuardWrites(UserRecordsOpening& opening, const Settings& settings) {
    if (opening.records) {
        opening.records.value()->GuardWrites(settings.KeyPhrase);
    }
}

} // namespace

UserRecordsOpening OpenUserRecords(const Settings& settings, const std::filesystem::path& programFolder) {
    UserRecordsOpening opening;
    if (settings.UsesServer()) {
        opening.records = OpenPgDynaset(settings.ServerConnection());
        GuardWrites(opening, settings);
        return opening;
    }
    const auto path = programFolder / kUserFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return opening;
    }
    auto database = OpenDatabase(path);
    if (!database) {
        opening.records = database.error();
        return opening;
    }
    opening.database = database.value();
    opening.records = CreateDynaset(opening.database, "Passwords");
    GuardWrites(opening, settings);
    return opening;
}

StartReads ReadBeforeWindows(const std::filesystem::path& programFolder) {
    StartReads reads;
    reads.settings = LoadSettings(programFolder / kSettingsFileName);
    if (reads.settings) {
        reads.users = OpenUserRecords(reads.settings.value(), programFolder);
    }
    return reads;
}

void Main(AccessModule& module, StartWindows& windows) {
    Main(module, windows, OpenUserRecords(module.settings, module.programFolder));
}

void Main(AccessModule& module, StartWindows& windows, UserRecordsOpening opened) {
    if (!opened.records) {
        ReportMissingFile(module);
        return;
    }
    module.UserRecords = std::move(opened.records).value();
    windows.ShowMainForm();
    windows.ShowLoginDialog();
}

void ReportUnusableSettings(Windowing& windowing, const Error& error) {
    windowing.Beep();
    windowing.MsgBox(error.description, vbCritical, "Tallowick Settings");
    windowing.End(EndStatus::UsersUnusable);
}

} // namespace tallowick
