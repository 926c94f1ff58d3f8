// Why the account running the tool may not use a user file or its settings: the permission,
// the path with its owner, group and mode, and the group to join, instead of SQLite's "unable to
// open database file" or a file that seems not to be there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tallowick::admin {

// The settings file exists but this account may not read it.
std::optional<std::string> SettingsAccessProblem(const std::filesystem::path& settingsFile);

// The user file (or where its link points) cannot be reached, read and written, or no change
// can be written because its folder takes no journal. Nothing when it does not exist: that is
// no question of permissions.
std::optional<std::string> UserFileAccessProblem(const std::filesystem::path& userFile);

} // namespace tallowick::admin
