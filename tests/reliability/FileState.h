// What a user file holds after a crash or a run of two instances, read the way the program
// reads it, with SQLite's own integrity check and the record counter compared.
#pragma once

#include "support/UserFileFixture.h"

#include <filesystem>
#include <map>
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

} // namespace tallowick::testing
