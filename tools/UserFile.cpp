// Locating and opening the user file for a command.
#include "tools/UserFile.h"

#include "store/PgStore.h"
#include "store/SqliteStore.h"
#include "text/CodePage.h"
#include "tools/ExitCode.h"

#include <system_error>

namespace tallowick::admin {

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path(ec);
    }
    return executable.parent_path();
}

std::filesystem::path UserFileOf(const Arguments& arguments) {
    return arguments.file ? *arguments.file : ProgramFolder() / kUserFileName;
}

std::filesystem::path SettingsFileBeside(const std::filesystem::path& userFile) {
    return userFile.parent_path() / kSettingsFileName;
}

std::filesystem::path SettingsTarget(const std::filesystem::path& settings) {
    std::filesystem::path at = settings;
    std::error_code ec;
    // Bounded, as the system bounds it, so that a loop of links ends.
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(at, ec); ++hop) {
        at = LinkTarget(at);
    }
    return at;
}

std::filesystem::path PendingSettingsFileBeside(const std::filesystem::path& userFile) {
    const auto settings = SettingsTarget(SettingsFileBeside(userFile));
    return settings.parent_path() / (settings.filename().string() + ".rekey");
}

std::string Shown(const std::filesystem::path& path) {
    // The package's files beside the program are links; the file changed is where they point.
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) {
        return path.string();
    }
    return LinkTarget(path).lexically_normal().string() + " (linked from " + path.string() + ")";
}

std::string OpenFailure(const std::filesystem::path& userFile, const Error& error) {
    const std::string why = codepage::ToUtf8(error.description);
    // SQLite's "database is locked" and its extended forms: the file is fine, only busy.
    if ((error.number & 0xFF) == kSqliteBusy) {
        return Shown(userFile) + " is locked by another program (" + why + "); try again once it is done";
    }
    return Shown(userFile) + " is not a usable user file: " + why;
}

std::string NotAFile(const std::filesystem::path& userFile) {
    return Shown(userFile) + " is not a file (a folder or another kind of entry has that name)";
}

std::optional<Settings> LoadSettingsBeside(const std::filesystem::path& userFile) {
    auto settings = LoadSettings(SettingsFileBeside(userFile));
    if (!settings) {
        Complain(codepage::ToUtf8(settings.error().description));
        return std::nullopt;
    }
    return settings.value();
}

Outcome<std::vector<StoredRecord>> ReadStoredRecords(RecordSet& records) {
    std::vector<StoredRecord> stored;
    Status moved = records.MoveFirst();
    for (; moved && !records.Eof(); moved = records.MoveNext()) {
        StoredRecord record;
        record.number = static_cast<long>(stored.size()) + 1;
        const struct {
            const char* field;
            Text* target;
        } fields[] = {{"UserID", &record.id}, {"UserName", &record.name}, {"Password", &record.cipher}};
        for (const auto& [field, target] : fields) {
            auto value = records.Fields(field);
            if (!value) {
                return value.error();
            }
            *target = std::move(value).value();
        }
        stored.push_back(std::move(record));
    }
    if (!moved) {
        return moved.error();
    }
    return stored;
}

Outcome<std::vector<StoredRecord>> ReadAllRecords(AccessModule& module) {
    auto records = ReadStoredRecords(*module.UserRecords);
    if (!records) {
        Complain("the records cannot be read: " + codepage::ToUtf8(records.error().description));
        return Stopped(kStoreFailed);
    }
    return records;
}

OpenedModule ModuleOver(std::shared_ptr<Database> database, const std::filesystem::path& userFile, Settings settings,
                        Windowing& windowing) {
    auto records = CreateDynaset(database, "Passwords");
    if (!records) {
        Complain(OpenFailure(userFile, records.error()));
        return Stopped(kStoreFailed);
    }
    auto module = std::make_unique<AccessModule>(windowing, std::move(settings), userFile.parent_path());
    module->UserRecords = std::move(records).value();
    module->UserRecords->GuardWrites(module->settings.KeyPhrase);
    return module;
}

OpenedModule OpenUserFile(const std::filesystem::path& userFile, Windowing& windowing) {
    auto settings = LoadSettingsBeside(userFile);
    if (!settings) {
        return Stopped(kStoreFailed);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(userFile, ec)) {
        if (std::filesystem::exists(userFile, ec)) {
            Complain(NotAFile(userFile));
        } else {
            Complain("there is no user file " + Shown(userFile) + "; \"tallowick-admin init --file " + userFile.string() +
                     "\" creates one");
        }
        return Stopped(kStoreFailed);
    }
    auto database = OpenDatabase(userFile);
    if (!database) {
        Complain(OpenFailure(userFile, database.error()));
        return Stopped(kStoreFailed);
    }
    return ModuleOver(database.value(), userFile, *settings, windowing);
}

std::optional<std::string> ServerOf(const Arguments& arguments, const Settings& settings) {
    if (arguments.store) {
        return arguments.store;
    }
    if (!arguments.file && settings.UsesServer()) {
        return settings.ServerConnection();
    }
    return std::nullopt;
}

OpenedModule OpenServer(const std::string& connection, Settings settings, Windowing& windowing) {
    if (ConnectionInfoHasPassword(connection)) {
        Complain("the connection names a password; keep it in ~/.pgpass or a service file instead");
        return Stopped(kUsage);
    }
    auto records = OpenPgDynaset(connection);
    if (!records) {
        Complain("the server's user table cannot be used: " + codepage::ToUtf8(records.error().description));
        return Stopped(kStoreFailed);
    }
    auto module = std::make_unique<AccessModule>(windowing, std::move(settings), ProgramFolder());
    module->UserRecords = std::move(records).value();
    module->UserRecords->GuardWrites(module->settings.KeyPhrase);
    return module;
}

OpenedModule OpenTarget(const Arguments& arguments, Windowing& windowing) {
    const auto file = UserFileOf(arguments);
    auto settings = LoadSettingsBeside(file);
    if (!settings) {
        return Stopped(kStoreFailed);
    }
    if (const auto server = ServerOf(arguments, *settings)) {
        return OpenServer(*server, *settings, windowing);
    }
    return OpenUserFile(file, windowing);
}

int RunOnTarget(const Arguments& arguments, Windowing& windowing, const std::function<int(AccessModule&)>& command) {
    auto module = OpenTarget(arguments, windowing);
    if (!module) {
        return ExitCodeOf(module.error());
    }
    return command(*module.value());
}

} // namespace tallowick::admin
