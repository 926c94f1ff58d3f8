// The file operations rekey makes on the settings outside SQLite, behind one small interface,
// so that the power-cut test can put a modelled disk under them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tallowick::admin {

// What the settings file is: its mode and group are kept by every file that replaces it.
struct SettingsOwnership {
    bool exists = false;
    mode_t mode = 0644;
    gid_t group = static_cast<gid_t>(-1);
};

SettingsOwnership OwnershipOf(const std::filesystem::path& settings);

// The whole file; empty when there is none; nothing, with error, when it cannot be read.
std::optional<std::string> ReadWhole(const std::filesystem::path& file, std::string& error);

class SettingsFiles {
public:
    virtual ~SettingsFiles() = default;
    // The file made anew (a link is never followed) with content and the ownership given,
    // synced and closed; error says why not.
    virtual bool WriteDurably(const std::filesystem::path& file, const std::string& content,
                              const SettingsOwnership& ownership, std::string& error) = 0;
    virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) = 0;
    // A new or renamed entry is durable only once its folder is synced.
    virtual bool SyncFolder(const std::filesystem::path& folder, std::string& error) = 0;
    virtual void Remove(const std::filesystem::path& file) = 0;
};

// The system's calls.
SettingsFiles& SystemSettingsFiles();

} // namespace tallowick::admin
