// Locating and opening the user file for a command.
#include "tools/UserFile.h"

#include "store/CodePage.h"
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

std::string Shown(const std::filesystem::path& path) {
    return path.string();
}

std::optional<Settings> LoadSettingsBeside(const std::filesystem::path& userFile) {
    auto settings = LoadSettings(SettingsFileBeside(userFile));
    if (!settings) {
        Complain(codepage::ToUtf8(settings.error().description));
        return std::nullopt;
    }
    // Working on the file while the program reads a server would change users nobody logs in as.
    if (settings.value().UsesServer()) {
        Complain(Shown(SettingsFileBeside(userFile)) +
                 " keeps the users on a PostgreSQL server (setting Store); tallowick-admin works on user files "
                 "only");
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

std::unique_ptr<AccessModule> ModuleOver(std::shared_ptr<Database> database, const std::filesystem::path& userFile,
                                         Settings settings, Windowing& windowing, int& exitCode) {
    auto records = CreateDynaset(database, "Passwords");
    if (!records) {
        Complain(Shown(userFile) + " is not a usable user file: " + codepage::ToUtf8(records.error().description));
        exitCode = kStoreFailed;
        return nullptr;
    }
    auto module = std::make_unique<AccessModule>(windowing, std::move(settings), userFile.parent_path());
    module->UserDatabase = std::move(database);
    module->UserRecords = std::move(records).value();
    return module;
}

std::unique_ptr<AccessModule> OpenUserFile(const std::filesystem::path& userFile, Windowing& windowing, int& exitCode) {
    exitCode = kStoreFailed;
    auto settings = LoadSettingsBeside(userFile);
    if (!settings) {
        return nullptr;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(userFile, ec)) {
        Complain("there is no user file " + Shown(userFile) + "; \"tallowick-admin init --file " + Shown(userFile) +
                 "\" creates one");
        return nullptr;
    }
    auto database = OpenDatabase(userFile);
    if (!database) {
        Complain(Shown(userFile) + " is not a usable user file: " + codepage::ToUtf8(database.error().description));
        return nullptr;
    }
    return ModuleOver(database.value(), userFile, *settings, windowing, exitCode);
}

} // namespace tallowick::admin
