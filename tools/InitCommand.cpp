// init: a new user file with its first administrator.
#include "tools/Commands.h"

#include "records/AccessLevel.h"
#include "records/DateTimeText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/PgStore.h"
#include "store/SqliteStore.h"
#include "text/CodePage.h"
#include "text/SecretMemory.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/UserEntry.h"
#include "tools/UserFile.h"

#include <system_error>

namespace tallowick::admin {
namespace {

void Remove(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace

// The server's table made, then its first administrator.
int InitServer(const std::string& connection, const Settings& settings) {
    if (ConnectionInfoHasPassword(connection)) {
        Complain("the connection names a password; keep it in ~/.pgpass or a service file instead");
        return kUsage;
    }
    const auto entries = ReadUserEntries(Ask::NameIDPassword);
    if (!entries) {
        return ExitCodeOf(entries.error());
    }
    if (auto created = CreatePgUserTable(connection); !created) {
        Complain("the server's user table cannot be created: " + codepage::ToUtf8(created.error().description));
        return kStoreFailed;
    }
    ConsoleWindowing windowing;
    auto module = OpenServer(connection, settings, windowing);
    if (!module) {
        return ExitCodeOf(module.error());
    }
    if (auto kept = module.value()->UserRecords->KeepKeyCheck(settings.KeyPhrase); !kept) {
        Complain("the server's key check cannot be written: " + codepage::ToUtf8(kept.error().description));
        return kStoreFailed;
    }
    const Text id = codepage::UCase(entries->id);
    Text password = codepage::UCase(entries->password);
    Text record = NewPasswordText(password, kAdministratorLevel);
    const WipeOnExit wipePassword(password), wipeRecord(record);
    WriteUser(*module.value(), true, id, codepage::UCase(entries->name), record);
    if (windowing.CriticalBoxes() > 0 || windowing.InformationBoxes() == 0) {
        return kStoreFailed;
    }
    std::printf("the server's user table: created with the administrator %s\n", codepage::ToUtf8(id).c_str());
    return kDone;
}

int RunInit(const Arguments& arguments) {
    const auto file = UserFileOf(arguments);
    // A link beside the program (as the package installs it) is made into a file where it
    // points; the settings stay those beside the link.
    const auto created = LinkTarget(file);
    std::error_code ec;
    const bool fileExists = std::filesystem::exists(std::filesystem::symlink_status(created, ec));
    // An existing file is refused before any complaint about the settings, unless those keep
    // the users on a server, where the old file does not matter.
    std::optional<Settings> settings;
    if (!fileExists || arguments.store) {
        settings = LoadSettingsBeside(file);
    } else if (auto quiet = LoadSettings(SettingsFileBeside(file)); quiet && quiet.value().UsesServer()) {
        settings = quiet.value();
    }
    if (settings) {
        if (const auto server = ServerOf(arguments, *settings)) {
            return InitServer(*server, *settings);
        }
    }
    // Asked before the entries, so nobody types a password for nothing; CreateUserFile refuses
    // again atomically.
    if (fileExists) {
        Complain(std::filesystem::is_directory(file, ec)
                     ? NotAFile(file) + "; init never replaces it"
                     : Shown(file) + " exists already; init never overwrites a user file");
        return kRefused;
    }
    if (!settings) {
        return kStoreFailed;
    }
    const auto entries = ReadUserEntries(Ask::NameIDPassword);
    if (!entries) {
        return ExitCodeOf(entries.error());
    }
    auto database = CreateUserFile(file);
    if (!database) {
        const bool existed = std::filesystem::exists(std::filesystem::symlink_status(created, ec));
        Complain(Shown(file) + " cannot be created: " + codepage::ToUtf8(database.error().description));
        return existed ? kRefused : kStoreFailed;
    }
    ConsoleWindowing windowing;
    auto module = ModuleOver(database.value(), file, *settings, windowing);
    database = Error{};
    if (!module) {
        Remove(created);
        return ExitCodeOf(module.error());
    }
    // The phrase the records will be in, checked by every later write.
    if (auto kept = module.value()->UserRecords->KeepKeyCheck(settings->KeyPhrase); !kept) {
        module.value().reset();
        Remove(created);
        Complain(Shown(file) + " cannot be given its key check: " + codepage::ToUtf8(kept.error().description));
        return kStoreFailed;
    }
    const Text id = codepage::UCase(entries->id);
    Text password = codepage::UCase(entries->password);
    Text record = NewPasswordText(password, kAdministratorLevel);
    const WipeOnExit wipePassword(password), wipeRecord(record);
    WriteUser(*module.value(), true, id, codepage::UCase(entries->name), record);
    if (windowing.CriticalBoxes() > 0 || windowing.InformationBoxes() == 0) {
        module.value().reset();
        // A file without its administrator would only block the next attempt.
        Remove(created);
        return kStoreFailed;
    }
    std::printf("%s: created with the administrator %s\n", Shown(file).c_str(), codepage::ToUtf8(id).c_str());
    return kDone;
}

} // namespace tallowick::admin
