// Real user files for tests: made through the store with enciphered PasswordTexts, and an
// AccessModule opened on them with the scripted windowing layer.
#pragma once

#include "app/AccessModule.h"
#include "support/ScriptedWindowing.h"
#include "support/TempFolder.h"

#include "store/SqliteStore.h"

#include <QDateTime>

#include <filesystem>
#include <optional>
#include <vector>

namespace tallowick::testing {

struct FixtureUser {
    Text id;
    Text name;
    // The plain PasswordText, enciphered when the file is written.
    Text passwordText;
};

// "PASSWORD|LEVEL|<now as date-time text>|<expires as date-time text>".
Text MakePasswordText(const Text& password, const Text& level, const QDateTime& expires);
// Valid for another 30 days.
Text ValidPasswordText(const Text& password, const Text& level);
// The fields of a PasswordText, split at every "|".
std::vector<Text> FieldsOf(const Text& passwordText);

// Creates the file with table Passwords holding these users in this order.
void WriteUserFile(const std::filesystem::path& file, const std::vector<FixtureUser>& users,
                   const Text& keyPhrase = "Mariners Lantern");

// Every row of the file as stored, in rowid order, Password deciphered.
std::vector<FixtureUser> ReadUserFile(const std::filesystem::path& file, const Text& keyPhrase = "Mariners Lantern");
// A stored row as three texts that a failed comparison prints.
std::vector<Text> Row(const FixtureUser& user);

// Opens the file and puts its record set into the module, as Main does; throws when it cannot.
// Gives the connection, for tests that look at it beside the record set.
std::shared_ptr<Database> OpenUsersInto(AccessModule& module, const std::filesystem::path& file);

// A temporary program folder with password.mdb and an AccessModule opened on it, as Main
// leaves it after a successful start.
class ModuleFixture {
public:
    explicit ModuleFixture(const std::vector<FixtureUser>& users, Settings settings = {});

    std::filesystem::path UserFile() const { return folder / kUserFileName; }
    // Sets the current-user state as a login of this record would.
    void LogIn(const Text& id);

    TempFolder folder;
    ScriptedWindowing windowing;
    // The file's connection, for tests that look at it beside the record set.
    std::shared_ptr<Database> database;
    AccessModule module;
};

} // namespace tallowick::testing
