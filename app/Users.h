// One way to open the users, for the program and every command of the tool: where they are
// kept (the user file in the program's folder or named on the command line, or a server named
// by the Store setting or on the command line), the settings beside the file, a connection
// from the command line checked for a password, and the file or the server's table opened or
// created. It shows nothing: each caller words a failure from its reason.
#pragma once

#include "app/Settings.h"
#include "store/RecordSet.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tallowick {

class Database;

// What a run names: the program's folder, and what the tool's command line may add.
struct UsersRequest {
    std::filesystem::path programFolder;
    std::optional<std::filesystem::path> file; // a user file elsewhere, its settings beside it
    std::optional<std::string> store;          // a server's connection string, whatever the settings say
};

enum class UsersReason {
    SettingsUnusable,      // the settings beside the user file; the error says what to mend
    ConnectionHasPassword, // the connection given on the command line names a password
    NoUserFile,            // nothing has the user file's name
    NotAFile,              // a folder or another kind of entry has that name
    FileUnusable,          // the store cannot open it as a user file, or it is locked
    CannotCreate,          // the new user file or the server's table could not be made
    ServerUnusable,        // the server's user table cannot be opened
    PasswordFileUnusable,  // the settings' StorePasswordFile cannot give the server's password
};

struct UsersFailure {
    UsersReason reason;
    Error error; // the store's or the settings' number and description, where there is one
};

// Nothing when the step went well.
using UsersStep = std::optional<UsersFailure>;

// The users of one run, filled step by step.
struct Users {
    Settings settings;
    std::filesystem::path file;        // the user file, or where it would be; the settings lie beside it
    std::optional<std::string> server; // the connection string when the users are on a server
    // The settings' StorePasswordFile, when the server is the settings' own: a connection named
    // on the command line logs in by libpq's own means, so the password never goes to a server
    // the settings do not name.
    std::filesystem::path serverPasswordFile;
    std::shared_ptr<Database> database; // the file's connection
    std::unique_ptr<RecordSet> records;
};

// The user file a request names, and the settings file beside it.
std::filesystem::path UserFileOf(const UsersRequest& request);
std::filesystem::path SettingsFileBeside(const std::filesystem::path& userFile);

// File or server under these settings: the command line's connection, else the Store setting
// unless the command line names a file.
std::optional<std::string> ServerOf(const UsersRequest& request, const Settings& settings);

// Where the users are under settings already read: no file is touched.
Users PlaceUsers(const UsersRequest& request, Settings settings);

// Reads the settings beside the user file, once, and places the users under them. The file
// is known (users.file) even when the settings fail.
UsersStep LocateUsers(const UsersRequest& request, Users& users);

// The connection to the existing user file. The record set follows with OpenRecordSet, so
// that a caller may begin the file's transaction between the two.
UsersStep OpenUserFileDatabase(Users& users);
// A new user file where users.file (or the link of that name) points; refuses an existing one.
UsersStep CreateUserFileDatabase(Users& users);
// The server's table, which must not exist yet.
UsersStep CreateServerTable(const Users& users);
// The record set over the file's connection, or over the server's table.
UsersStep OpenRecordSet(Users& users);

// The existing users as placed: the file's connection and the record set, or the server's.
UsersStep OpenUsers(Users& users);
// All of it: locate, then open.
UsersStep OpenUsers(const UsersRequest& request, Users& users);

} // namespace tallowick
