// Test user files.
#include "support/UserFileFixture.h"

#include "records/CryptText.h"
#include "records/DateTimeText.h"
#include "records/UserRecords.h"
#include "support/RecordSteps.h"
#include "support/SqliteShell.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tallowick::testing {

// Makes user files for tests and opens an AccessModule on them. WriteUserFile enciphers each
// PasswordText on its way into the table Passwords, and ReadUserFile deciphers it on the way back,
// so both need the same key phrase. ModuleFixture writes with the phrase from its module's
// settings, so a test that sets another one must pass it to ReadUserFile too. A step that fails
// throws std::runtime_error.
Text MakePasswordText(const Text& password, const Text& level, const QDateTime& expires) {
    return password + "|" + level + "|" + DateTimeText(NowInWholeSeconds()) + "|" + DateTimeText(expires);
}

Text ValidPasswordText(const Text& password, const Text& level) {
    return MakePasswordText(password, level, NowInWholeSeconds().addDays(30));
}

// Starts with one field, so an empty text gives one empty field and "A||B" gives three: "A", ""
// and "B".
std::vector<Text> FieldsOf(const Text& passwordText) {
    std::vector<Text> fields(1);
    for (const char c : passwordText) {
        if (c == '|') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

void WriteUserFile(const std::filesystem::path& file, const std::vector<FixtureUser>& users, const Text& keyPhrase) {
    auto database = CreateUserFile(file);
    if (!database) {
        throw std::runtime_error("cannot create " + file.string() + ": " + database.error().description);
    }
    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records) {
        throw std::runtime_error("cannot open Passwords: " + records.error().description);
    }
    for (const auto& user : users) {
        auto cipher = CryptText(CryptMode::Encipher, keyPhrase, user.passwordText);
        if (!cipher) {
            throw std::runtime_error("cannot encipher: " + cipher.error().description);
        }
        if (!AddRecord(*records.value(), user.id, user.name, cipher.value())) {
            throw std::runtime_error("cannot add " + user.id);
        }
    }
}

std::vector<FixtureUser> ReadUserFile(const std::filesystem::path& file, const Text& keyPhrase) {
    std::vector<FixtureUser> users;
    for (const ColumnTexts& row : QueryColumns(file, kEveryUserRow)) {
        // A NULL column reads as an empty text, and a character outside the code page as "?".
        const auto column = [&](size_t i) { return row[i] ? codepage::FromUtf8Lossy(*row[i]) : Text{}; };
        auto plain = CryptText(CryptMode::Decipher, keyPhrase, column(2));
        // A password that does not decipher keeps its row, with a marker that shows up in a failed
        // comparison.
        users.push_back({column(0), column(1), plain ? plain.value() : Text("<undecipherable>")});
    }
    return users;
}

std::vector<Text> Row(const FixtureUser& user) {
    return {user.id, user.name, user.passwordText};
}

std::shared_ptr<Database> OpenUsersInto(AccessModule& module, const std::filesystem::path& file) {
    auto database = OpenDatabase(file);
    if (!database) {
        throw std::runtime_error("cannot open " + file.string() + ": " + database.error().description);
    }
    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records) {
        throw std::runtime_error("cannot open the record set of " + file.string() + ": " + records.error().description);
    }
    module.UserRecords = std::move(records).value();
    return database.value();
}

// The folder and the windowing are declared before the module because its constructor uses both.
// The settings have been moved from by the time the body runs, so the key phrase comes from the
// module.
ModuleFixture::ModuleFixture(const std::vector<FixtureUser>& users, Settings settings)
    : module(windowing, std::move(settings), folder.path()) {
    WriteUserFile(UserFile(), users, module.settings.KeyPhrase);
    database = OpenUsersInto(module, UserFile());
}

void ModuleFixture::LogIn(const Text& id) {
    module.CurrentUserID = codepage::UCase(id);
    if (!ReadUser(module, true, module.CurrentUserID)) {
        throw std::runtime_error("fixture login failed for " + id);
    }
    // Cleared after the login, so that a test's checks of the windowing start from its own steps.
    windowing.Clear();
}

} // namespace tallowick::testing
