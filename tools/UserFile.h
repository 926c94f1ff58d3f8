// Which user file a command works on, the settings beside it, and the module opened on it as
// the program's start leaves it.
#pragma once

#include "app/AccessModule.h"
#include "tools/CommandLine.h"
#include "tools/RecordCheck.h"

#include <filesystem>
#include <memory>

namespace tallowick::admin {

// The folder that holds this executable.
std::filesystem::path ProgramFolder();

// --file, or "password.mdb" in the program folder.
std::filesystem::path UserFileOf(const Arguments& arguments);

std::filesystem::path SettingsFileBeside(const std::filesystem::path& userFile);

// The settings from "tallowick.ini" beside the user file; complains and gives nothing when
// they cannot be used.
std::optional<Settings> LoadSettingsBeside(const std::filesystem::path& userFile);

// A module over an existing user file, its record set open. On failure it complains, sets
// exitCode and gives nothing.
std::unique_ptr<AccessModule> OpenUserFile(const std::filesystem::path& userFile, Windowing& windowing, int& exitCode);

// The module over a file that CreateUserFile has just made.
std::unique_ptr<AccessModule> ModuleOver(std::shared_ptr<Database> database, const std::filesystem::path& userFile,
                                         Settings settings, Windowing& windowing, int& exitCode);

// Every record in the store's order, numbered from 1.
Outcome<std::vector<StoredRecord>> ReadStoredRecords(RecordSet& records);

std::string Shown(const std::filesystem::path& path);

} // namespace tallowick::admin
