// What a user file holds after a crash or a run of two instances, read the way the program
// reads it, with SQLite's own integrity check and the record counter compared.
#pragma once

#include "support/UserFileFixture.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tallowick::testing {

struct FileState {
    // Empty when the file opened and its record set could be walked; the error otherwise.
    std::string openError;
    std::string integrity;
    long counter = -1;
    std::vector<FixtureUser> users;
};

FileState ReadFileState(const std::filesystem::path& file);

struct UserValue {
    Text name;
    Text passwordText;
    bool operator==(const UserValue&) const = default;
};
// The file's records by ID; an ID held twice is listed in duplicates.
using UserMap = std::map<Text, UserValue>;
UserMap ByID(const std::vector<FixtureUser>& users, std::vector<Text>& duplicates);

std::vector<std::string> SplitTabs(const std::string& line);

// A module on an existing user file with its record set open, as the program's start leaves
// it; nothing, after a test failure, when the file does not open.
std::unique_ptr<AccessModule> OpenModule(const std::filesystem::path& file, Windowing& windowing);

// Puts these bytes in the file and removes any journal beside it.
void PutFile(const std::filesystem::path& file, const std::string& bytes);

} // namespace tallowick::testing
