// Locating and opening the user file for a command.
#include "tools/UserFile.h"

#include "store/SqliteStore.h"
#include "text/CodePage.h"
#include "tools/ExitCode.h"
#include "tools/FileAccess.h"

#include <system_error>

namespace tallowick::admin {

// The kernel's link names the running executable, whatever the working directory or the name it
// was called by. If the link cannot be read, the current folder stands in.
std::filesystem::path ProgramFolder() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path(ec);
    }
    return executable.parent_path();
}

// The lookups of file and server and the opening itself all start from this one request, so they
// judge the same arguments alike.
UsersRequest RequestOf(const Arguments& arguments) {
    return UsersRequest{ProgramFolder(), arguments.file, arguments.store};
}

std::filesystem::path UserFileOf(const Arguments& arguments) {
    return tallowick::UserFileOf(RequestOf(arguments));
}

std::filesystem::path PendingSettingsFileBeside(const std::filesystem::path& userFile) {
    const auto settings = SettingsTarget(SettingsFileBeside(userFile));
    // Built from the target's own name: a target conf/live.ini gives conf/live.ini.rekey.
    return settings.parent_path() / (settings.filename().string() + ".rekey");
}

std::string Shown(const std::filesystem::path& path) {
    // The package's files beside the program are links; the file changed is where they point.
    std::error_code ec;
    // Only the last part of the path is tested, and a path that cannot be examined counts as no
    // link and is shown as given.
    if (!std::filesystem::is_symlink(path, ec)) {
        return path.string();
    }
    // The normal form folds ".." in the text alone: /opt/app/../data/users becomes
    // /opt/data/users.
    return LinkTarget(path).lexically_normal().string() + " (linked from " + path.string() + ")";
}

std::string OpenFailure(const std::filesystem::path& userFile, const Error& error) {
    const std::string why = codepage::ToUtf8(error.description);
    // SQLite's "database is locked" and its extended forms: the file is fine, only busy.
    if ((error.number & 0xFF) == kSqliteBusy) {
        // SQLite keeps the primary code in the low byte of an extended one: 261 is 256 + 5, so the
        // mask leaves 5, busy.
        return Shown(userFile) + " is locked by another program (" + why + "); try again once it is done";
    }
    return Shown(userFile) + " is not a usable user file: " + why;
}

std::string NotAFile(const std::filesystem::path& userFile) {
    return Shown(userFile) + " is not a file (a folder or another kind of entry has that name)";
}

std::optional<std::string> ServerOf(const Arguments& arguments, const Settings& settings) {
    return tallowick::ServerOf(RequestOf(arguments), settings);
}

namespace {

// A permission behind a failure that would otherwise read as a missing or unusable file, or as
// settings that cannot be read: told as check tells it.
std::optional<std::string> AccessProblemBehind(const UsersFailure& failure, const Users& users) {
    // An empty result hands the failure back to ComplainOf, which then words it by its reason.
    switch (failure.reason) {
    case UsersReason::SettingsUnusable:
        return SettingsAccessProblem(SettingsFileBeside(users.file));
    case UsersReason::NoUserFile:
    case UsersReason::NotAFile:
    case UsersReason::FileUnusable:
        // With a server there is no user file whose permissions could be the cause.
        return users.server ? std::nullopt : UserFileAccessProblem(users.file);
    case UsersReason::ConnectionHasPassword:
    case UsersReason::CannotCreate: // init's own question
    case UsersReason::ServerUnusable:
    case UsersReason::PasswordFileUnusable:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The permission behind a failure is looked for first, since it explains more than the reason
// itself. Only a password in the connection gives kUsage, as the arguments or settings must
// change; the other outcomes give kStoreFailed.
ExitCode ComplainOf(const UsersFailure& failure, const Users& users) {
    if (const auto problem = AccessProblemBehind(failure, users)) {
        Complain(*problem);
        return kStoreFailed;
    }
    const std::string why = codepage::ToUtf8(failure.error.description);
    switch (failure.reason) {
    case UsersReason::SettingsUnusable:
        Complain(why);
        return kStoreFailed;
    case UsersReason::ConnectionHasPassword:
        Complain("the connection names a password; keep it in ~/.pgpass or a service file instead");
        return kUsage;
    case UsersReason::NoUserFile:
        Complain("there is no user file " + Shown(users.file) + "; \"tallowick-admin init --file " +
                 users.file.string() + "\" creates one");
        return kStoreFailed;
    case UsersReason::NotAFile:
        Complain(NotAFile(users.file));
        return kStoreFailed;
    case UsersReason::FileUnusable:
        Complain(OpenFailure(users.file, failure.error));
        return kStoreFailed;
    case UsersReason::CannotCreate:
        Complain(users.server ? "the server's user table cannot be created: " + why
                              : Shown(users.file) + " cannot be created: " + why);
        return kStoreFailed;
    case UsersReason::ServerUnusable:
        Complain("the server's user table cannot be used: " + why);
        return kStoreFailed;
    case UsersReason::PasswordFileUnusable:
        Complain(why);
        return kStoreFailed;
    }
    return kStoreFailed;
}

// Moves the record set itself, from its first record on, so a caller's position is lost; fields of
// a current record must be taken before the walk. When Eof holds right after MoveFirst, `each` is
// never called and the walk succeeds.
Status WalkStoredRecords(RecordSet& records, const std::function<void(StoredRecord&&)>& each) {
    long number = 0;
    Status moved = records.MoveFirst();
    for (; moved && !records.Eof(); moved = records.MoveNext()) {
        StoredRecord record;
        record.number = ++number;
        // Pairs each column with the member it fills, so one loop reads them all and a further
        // column needs only another pair.
        const struct {
            const char* field;
            Text* target;
        } fields[] = {{"UserID", &record.id}, {"UserName", &record.name}, {"Password", &record.cipher}};
        for (const auto& [field, target] : fields) {
            auto value = records.Fields(field);
            if (!value) {
                // Stops at the first unreadable field. That record is not handed over, but the
                // ones before it already were, so `each` must not take a call as proof that the
                // walk will succeed.
                return value.error();
            }
            *target = std::move(value).value();
        }
        each(std::move(record));
    }
    // Holds the failure of the move that ended the loop, or success when Eof did.
    return moved;
}

Outcome<std::vector<StoredRecord>> ReadStoredRecords(RecordSet& records) {
    std::vector<StoredRecord> stored;
    // Collects through the same walk, so numbers and order match it. A failure midway drops the
    // records gathered so far: the caller gets all of them or the error.
    if (auto walked = WalkStoredRecords(records, [&](StoredRecord&& record) { stored.push_back(std::move(record)); });
        !walked) {
        return walked.error();
    }
    return stored;
}

Step<std::vector<StoredRecord>> ReadAllRecords(AccessModule& module) {
    // Walks the module's own record set, with the loss of position that brings.
    auto records = ReadStoredRecords(*module.UserRecords);
    if (!records) {
        Complain("the records cannot be read: " + codepage::ToUtf8(records.error().description));
        return Stopped(kStoreFailed);
    }
    return std::move(records).value();
}

std::unique_ptr<AccessModule> ModuleOver(Users& users, Windowing& windowing) {
    // A server has no folder of its own, so the module gets the program's folder in its place.
    auto module = std::make_unique<AccessModule>(windowing, users.settings,
                                                 users.server ? ProgramFolder() : users.file.parent_path());
    // Moved out, so `users` can no longer be used to read records after this call.
    module->UserRecords = std::move(users.records);
    return module;
}

OpenedModule OpenTarget(const Arguments& arguments, Windowing& windowing, TargetReads reads) {
    Users users;
    // The step converts to true when there is a failure, the reverse of the Outcome tests
    // elsewhere. `users` goes along to ComplainOf, which takes the file and server for its message
    // from it.
    if (const UsersStep failed = OpenUsers(RequestOf(arguments), users)) {
        return Stopped(ComplainOf(*failed, users));
    }
    // SQLite's default cache of 2 MiB fills with leaf pages a walk never comes back to; the
    // inner pages of the table fit in far less. A pragma that fails only leaves the default.
    if (reads == TargetReads::OnePass && users.database) {
        (void)users.database->Execute("PRAGMA cache_size = -256");
    }
    return ModuleOver(users, windowing);
}

ExitCode RunOnTarget(const Arguments& arguments, Windowing& windowing,
                     const std::function<ExitCode(AccessModule&)>& command, TargetReads reads) {
    auto module = OpenTarget(arguments, windowing, reads);
    if (!module) {
        // OpenTarget has already complained, so only the code is passed on and the command never
        // runs.
        return ExitCodeOf(module.error());
    }
    // The module is owned here and destroyed on return, so a command must not keep the reference
    // it is given.
    return command(*module.value());
}

ExitCode RunOnePassOnTarget(const Arguments& arguments, Windowing& windowing,
                            const std::function<ExitCode(AccessModule&)>& command) {
    return RunOnTarget(arguments, windowing, command, TargetReads::OnePass);
}

} // namespace tallowick::admin
