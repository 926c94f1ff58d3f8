// Which users a command works on and the module opened over them, as the program's start
// leaves it; the opening itself is app/Users, shared with the program. The complaints here
// are the tool's wording of its reasons.
#pragma once

#include "app/AccessModule.h"
#include "app/Users.h"
#include "tools/CommandLine.h"
#include "tools/ExitCode.h"
#include "tools/RecordCheck.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace tallowick::admin {

// The folder that holds this executable.
std::filesystem::path ProgramFolder();

// The program folder with --file and --store.
UsersRequest RequestOf(const Arguments& arguments);

// --file, or "password.mdb" in the program folder.
std::filesystem::path UserFileOf(const Arguments& arguments);

// Where rekey writes the new settings before the records are committed: "tallowick.ini.rekey"
// beside the settings' target, so that the rename stays in one folder.
std::filesystem::path PendingSettingsFileBeside(const std::filesystem::path& userFile);

// The server a command works on: --store, else the Store setting beside the program when no
// --file names a user file; nothing for a user file.
std::optional<std::string> ServerOf(const Arguments& arguments, const Settings& settings);

// Says why the users could not be opened, in the tool's words, and gives the exit code.
ExitCode ComplainOf(const UsersFailure& failure, const Users& users);

using OpenedModule = Step<std::unique_ptr<AccessModule>>;

// A module over the store the arguments name (a user file or a server), its record set open.
// On failure it complains and stops with the exit code.
// A command that reads each record once (list, check) says so: a user file's page cache is then
// kept small, since a page the walk has left is never read again.
enum class TargetReads { Repeated, OnePass };
OpenedModule OpenTarget(const Arguments& arguments, Windowing& windowing, TargetReads reads = TargetReads::Repeated);

// The opening the commands on existing users share: the module over the store the
// arguments name, handed to `command`, whose exit code this returns; the exit code of a
// failed opening otherwise.
ExitCode RunOnTarget(const Arguments& arguments, Windowing& windowing,
                     const std::function<ExitCode(AccessModule&)>& command, TargetReads reads = TargetReads::Repeated);
// The same for a command that reads each record once.
ExitCode RunOnePassOnTarget(const Arguments& arguments, Windowing& windowing,
                            const std::function<ExitCode(AccessModule&)>& command);

// The module over the users' record set, which it takes; the rest of `users` stays.
std::unique_ptr<AccessModule> ModuleOver(Users& users, Windowing& windowing);

// Every record in the store's order, numbered from 1.
Outcome<std::vector<StoredRecord>> ReadStoredRecords(RecordSet& records);

// The same, each record handed over as it is read, for a command that needs one at a time.
Status WalkStoredRecords(RecordSet& records, const std::function<void(StoredRecord&&)>& each);

// The same for a command: on failure it complains and stops with the exit code.
Step<std::vector<StoredRecord>> ReadAllRecords(AccessModule& module);

std::string Shown(const std::filesystem::path& path);

// What the complaint says when a user file cannot be opened: a locked file is not called
// unusable.
inline constexpr long kSqliteBusy = 5;
std::string OpenFailure(const std::filesystem::path& userFile, const Error& error);
// For a path that exists but is no regular file (a folder named password.mdb).
std::string NotAFile(const std::filesystem::path& userFile);

} // namespace tallowick::admin
