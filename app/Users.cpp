// Locating, opening and creating the users.
#include "app/Users.h"

#include "app/AccessModule.h"
#include "store/PgStore.h"
#include "store/ServerPasswordFile.h"
#include "store/SqliteStore.h"

#include <system_error>

namespace tallowick {
namespace {

UsersFailure Failed(UsersReason reason, Error error = {}) {
    return UsersFailure{reason, std::move(error)};
}

// A server's failure, told apart from one of the password file read before it was reached.
UsersFailure ServerFailed(UsersReason reason, Error error) {
    return Failed(error.number == kServerPasswordFileError ? UsersReason::PasswordFileUnusable : reason,
                  std::move(error));
}

} // namespace

std::filesystem::path UserFileOf(const UsersRequest& request) {
    // A file named in the request wins outright; the program folder counts only when none is
    // named.
    return request.file ? *request.file : request.programFolder / kUserFileName;
}

std::filesystem::path SettingsFileBeside(const std::filesystem::path& userFile) {
    // The settings follow the user file, not the program: a request for /srv/a/users.mdb reads
    // /srv/a/tallowick.ini.
    return userFile.parent_path() / kSettingsFileName;
}

// The request's store comes first, even when it names a file too. A file alone rules out the
// server in the settings, so naming one opens that file. The settings' Store decides only when the
// request names neither; nullopt means the users are in a file.
std::optional<std::string> ServerOf(const UsersRequest& request, const Settings& settings) {
    if (request.store) {
        return request.store;
    }
    if (!request.file && settings.UsesServer()) {
        return settings.ServerConnection();
    }
    return std::nullopt;
}

Users PlaceUsers(const UsersRequest& request, Settings settings) {
    Users users;
    users.file = UserFileOf(request);
    users.server = ServerOf(request, settings);
    // The settings' password file goes with the settings' server, so a server named by the request
    // is not given it.
    if (users.server && !request.store) {
        users.serverPasswordFile = settings.StorePasswordFile;
    }
    users.settings = std::move(settings);
    return users;
}

UsersStep LocateUsers(const UsersRequest& request, Users& users) {
    // Set before anything can fail, as the settings are found through this path and a caller still
    // has it after a failure.
    users.file = UserFileOf(request);
    auto settings = LoadSettings(SettingsFileBeside(users.file));
    if (!settings) {
        return Failed(UsersReason::SettingsUnusable, settings.error());
    }
    // The settings' Store was checked as the settings were read; the command line's here.
    if (request.store && ConnectionInfoHasPassword(*request.store)) {
        return Failed(UsersReason::ConnectionHasPassword);
    }
    // This replaces the whole of users, so a database or record set opened earlier would be
    // dropped; locating comes before opening.
    users = PlaceUsers(request, std::move(settings).value());
    return std::nullopt;
}

UsersStep OpenUserFileDatabase(Users& users) {
    std::error_code ec;
    // A missing path and a folder both fail this test; exists then tells NoUserFile from NotAFile.
    if (!std::filesystem::is_regular_file(users.file, ec)) {
        return Failed(std::filesystem::exists(users.file, ec) ? UsersReason::NotAFile : UsersReason::NoUserFile);
    }
    auto database = OpenDatabase(users.file);
    if (!database) {
        return Failed(UsersReason::FileUnusable, database.error());
    }
    users.database = database.value();
    return std::nullopt;
}

UsersStep CreateUserFileDatabase(Users& users) {
    auto database = CreateUserFile(users.file);
    if (!database) {
        return Failed(UsersReason::CannotCreate, database.error());
    }
    users.database = database.value();
    return std::nullopt;
}

UsersStep CreateServerTable(const Users& users) {
    if (auto created = CreatePgUserTable(users.server.value_or(""), users.serverPasswordFile); !created) {
        return ServerFailed(UsersReason::CannotCreate, created.error());
    }
    return std::nullopt;
}

UsersStep OpenRecordSet(Users& users) {
    // Without a server, users.database must already be set by OpenUserFileDatabase or
    // CreateUserFileDatabase; with one, it is not used.
    auto records = users.server ? OpenPgDynaset(*users.server, users.serverPasswordFile)
                                : CreateDynaset(users.database, "Passwords");
    if (!records) {
        return users.server ? ServerFailed(UsersReason::ServerUnusable, records.error())
                            : Failed(UsersReason::FileUnusable, records.error());
    }
    users.records = std::move(records).value();
    // Every write lands only while the records are in the phrase these settings hold, so a run
    // started before a rekey refuses instead of writing a record nobody can read.
    users.records->GuardWrites(users.settings.KeyPhrase);
    return std::nullopt;
}

UsersStep OpenUsers(Users& users) {
    // With a server the user file is not looked at, so its absence is no failure and
    // users.database stays as it was.
    if (!users.server) {
        if (auto failed = OpenUserFileDatabase(users)) {
            return failed;
        }
    }
    return OpenRecordSet(users);
}

UsersStep OpenUsers(const UsersRequest& request, Users& users) {
    if (auto failed = LocateUsers(request, users)) {
        return failed;
    }
    return OpenUsers(users);
}

} // namespace tallowick
