// Reading a user file back for the reliability tests.
#include "FileState.h"

#include "records/CryptText.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

namespace tallowick::testing {

// Turns a user file into plain values that the tests can compare, and opens or replaces such files
// for them. ReadFileState asks SQLite for its integrity check and the stored counter, then walks
// the Passwords records and deciphers each password; ByID and SplitTabs put lists and lines into a
// form that is easy to check. An error in opening or in the walk ends up in openError, and after a
// failed walk users still holds the records read before it.
FileState ReadFileState(const std::filesystem::path& file) {
    FileState state;
    // Opening as the program does rolls back what a killed writer left in its journal.
    auto database = OpenDatabase(file);
    if (!database) {
        state.openError = std::to_string(database.error().number) + " " + database.error().description;
        return state;
    }
    const auto single = [&](const char* sql) -> std::string {
        auto statement = database.value()->Prepare(sql);
        // Both placeholders begin with "<", which is how the counter below tells a missing number
        // from a real one.
        if (!statement || sqlite3_step(statement.value().get()) != SQLITE_ROW) {
            return "<failed>";
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.value().get(), 0));
        return text == nullptr ? "<null>" : text;
    };
    state.integrity = single("PRAGMA integrity_check");
    const std::string counter = single("SELECT Records FROM PasswordsRecordCount");
    // The test for "<" comes first because std::stol throws on text that is no number.
    state.counter = counter.empty() || counter[0] == '<' ? -1 : std::stol(counter);

    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records) {
        state.openError = std::to_string(records.error().number) + " " + records.error().description;
        return state;
    }
    RecordSet& set = *records.value();
    Status moved = set.MoveFirst();
    // The bound ends the walk even if a damaged file never reaches its end.
    for (int walked = 0; walked < 100000 && moved && !set.Eof(); ++walked) {
        FixtureUser user;
        auto id = set.Fields("UserID");
        auto name = set.Fields("UserName");
        auto password = set.Fields("Password");
        auto plain = password ? CryptText(CryptMode::Decipher, "Mariners Lantern", password.value()) : Outcome<Text>(Error{});
        // An unreadable field gets a placeholder, so the record still counts.
        user.id = id ? id.value() : "<unreadable>";
        user.name = name ? name.value() : "<unreadable>";
        user.passwordText = plain ? plain.value() : "<undecipherable>";
        state.users.push_back(user);
        moved = set.MoveNext();
    }
    if (!moved) {
        state.openError = std::to_string(moved.error().number) + " " + moved.error().description;
    }
    return state;
}

UserMap ByID(const std::vector<FixtureUser>& users, std::vector<Text>& duplicates) {
    UserMap map;
    for (const auto& user : users) {
        // The first record of an ID stays in the map; an ID held three times is listed twice.
        if (!map.emplace(user.id, UserValue{user.name, user.passwordText}).second) {
            duplicates.push_back(user.id);
        }
    }
    return map;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Running to n == size closes the last field, so "a\t" gives "a" and "", and an empty line
    // gives one empty field.
    for (size_t n = 0; n <= line.size(); ++n) {
        if (n == line.size() || line[n] == '\t') {
            fields.push_back(line.substr(start, n - start));
            start = n + 1;
        }
    }
    return fields;
}

std::unique_ptr<AccessModule> OpenModule(const std::filesystem::path& file, Windowing& windowing) {
    auto database = OpenDatabase(file);
    if (!database) {
        ADD_FAILURE() << file << " does not open: " << database.error().description;
        return nullptr;
    }
    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records) {
        ADD_FAILURE() << file << " has no record set: " << records.error().description;
        return nullptr;
    }
    auto module = std::make_unique<AccessModule>(windowing, Settings{}, file.parent_path());
    module->UserRecords = std::move(records).value();
    return module;
}

void PutFile(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, before the journal goes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::error_code ignored;
    // SQLite could otherwise roll a leftover journal back into the new bytes.
    std::filesystem::remove(file.string() + "-journal", ignored);
}

} // namespace tallowick::testing
