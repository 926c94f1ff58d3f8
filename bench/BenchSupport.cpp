// Shared pieces of the benchmark programs.
#include "bench/BenchSupport.h"

#include "records/UserRecords.h"
#include "text/CodePage.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tallowick::bench {

// Throws std::runtime_error when a step fails, so a constructed object has its record set in
// place. The module gets default Settings and the user file's own folder.
OpenedModule::OpenedModule(const std::filesystem::path& userFile)
    : module(windowing, Settings{}, userFile.parent_path()) {
    auto database = OpenDatabase(userFile);
    if (!database) {
        throw std::runtime_error("cannot open " + userFile.string() + ": " + database.error().description);
    }
    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records) {
        throw std::runtime_error("cannot open Passwords: " + records.error().description);
    }
    // Refused here, so that no figure is taken on a file without the index.
    if (!records.value()->HasLookupIndex()) {
        throw std::runtime_error("the user file lacks its lookup index");
    }
    module.UserRecords = std::move(records).value();
}

// The ID is upper-cased before ReadUser takes it from the module. The box count runs from the
// opening, so a box shown earlier also makes this throw.
void LogIn(OpenedModule& opened, const Text& id) {
    opened.module.CurrentUserID = codepage::UCase(id);
    if (!ReadUser(opened.module, true, opened.module.CurrentUserID) || opened.windowing.boxes != 0) {
        throw std::runtime_error("login of " + id + " failed");
    }
}

std::vector<Text> ReadAllIDs(const std::filesystem::path& userFile) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(userFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Owns the handle before rc is looked at, because SQLite usually hands one back even when the
    // open fails.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    if (rc != SQLITE_OK || sqlite3_prepare_v2(db.get(), "SELECT UserID FROM Passwords ORDER BY rowid", -1, &statement,
                                              nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot read the IDs of " + userFile.string());
    }
    std::vector<Text> ids;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ids.push_back(codepage::FromUtf8Lossy(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    }
    // Must come before db closes: sqlite3_close refuses a connection that still has an open
    // statement.
    sqlite3_finalize(statement);
    return ids;
}

std::vector<Text> SampleIDs(const std::filesystem::path& userFile) {
    auto ids = ReadAllIDs(userFile);
    // Seeded with the number of IDs, so repeated runs on the same file look up the same sample.
    std::mt19937_64 random(ids.size());
    std::vector<Text> sample;
    std::sample(ids.begin(), ids.end(), std::back_inserter(sample), std::min(kSampleSize, ids.size()), random);
    // std::sample keeps the file's order here; the shuffle breaks it up.
    std::shuffle(sample.begin(), sample.end(), random);
    // A smaller file was drawn whole and is now repeated in turn: with 10 IDs, entry 10 copies
    // entry 0 and entry 11 copies entry 1.
    while (sample.size() < kSampleSize) {
        sample.push_back(sample[sample.size() % ids.size()]);
    }
    return sample;
}

std::filesystem::path UserFileFor(const std::filesystem::path& folder, long count) {
    return folder / ("users-" + std::to_string(count) + ".mdb");
}

// An empty list gives no sizes; an item that is not a number makes std::stol throw.
std::vector<long> Sizes(const std::string& list) {
    std::vector<long> sizes;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');) {
        sizes.push_back(std::stol(item));
    }
    return sizes;
}

// The first match wins, and "--size=" gives an empty string, not the fallback.
std::string Argument(int argc, char** argv, const std::string& name, const std::string& fallback) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with(prefix)) {
            return argument.substr(prefix.size());
        }
    }
    return fallback;
}

} // namespace tallowick::bench
