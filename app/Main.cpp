// The start of the program's own logic.
#include "app/Main.h"

#include "store/PgStore.h"

#include <system_error>

namespace tallowick {
namespace {

void ReportMissingFile(AccessModule& module) {
    module.platform.Beep();
    module.platform.MsgBox("Password file could not be found or is corrupt. Call Technical Support at " +
                               module.settings.SupportPhone + ".",
                           vbCritical, kMissingFileTitle);
    module.platform.End();
}

// The record set over the server's table or over the user file beside the program; the
// reason it failed does not matter to the user, who is told one thing.
Outcome<std::unique_ptr<RecordSet>> OpenUserRecords(AccessModule& module) {
    if (module.settings.UsesServer()) {
        return OpenPgDynaset(module.settings.ServerConnection());
    }
    const auto path = module.UserFilePath();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return Error{};
    }
    auto database = OpenDatabase(path);
    if (!database) {
        return database.error();
    }
    module.UserDatabase = database.value();
    return CreateDynaset(module.UserDatabase, "Passwords");
}

} // namespace

void Main(AccessModule& module, StartWindows& windows) {
    auto records = OpenUserRecords(module);
    if (!records) {
        ReportMissingFile(module);
        return;
    }
    module.UserRecords = std::move(records).value();
    windows.ShowMainForm();
    windows.ShowLoginDialog();
}

void ReportUnusableSettings(Windowing& windowing, const Error& error) {
    windowing.Beep();
    windowing.MsgBox(error.description, vbCritical, "Tallowick Settings");
    windowing.End();
}

} // namespace tallowick
