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

} // namespace

void Main(AccessModule& module, StartWindows& windows) {
    if (module.settings.UsesServer()) {
        auto records = OpenPgDynaset(module.settings.ServerConnection());
        if (!records) {
            ReportMissingFile(module);
            return;
        }
        module.UserRecords = std::move(records).value();
        windows.ShowMainForm();
        windows.ShowLoginDialog();
        return;
    }
    const auto path = module.UserFilePath();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        ReportMissingFile(module);
        return;
    }
    auto database = OpenDatabase(path);
    if (!database) {
        ReportMissingFile(module);
        return;
    }
    module.UserDatabase = database.value();
    auto records = CreateDynaset(module.UserDatabase, "Passwords");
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
