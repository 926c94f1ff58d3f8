// Writes a user file of N generated users for the benchmarks: realistic IDs and names in random
// order, enciphered PasswordTexts, all in one transaction so a million users take seconds.
#include "bench/BenchSupport.h"
#include "records/CryptText.h"
#include "records/DateTimeText.h"
#include "records/NewUserRules.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "store/RecordSet.h"
#include "store/SqliteStore.h"
#include "store/UserTableSchema.h"
#include "text/CodePage.h"

#include <sqlite3.h>

#include <QLocale>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

using tallowick::Text;

constexpr std::array<std::string_view, 40> kFirstNames = {
    "JAMES",   "MARY",    "ROBERT",  "PATRICIA", "JOHN",      "JENNIFER", "MICHAEL",    "LINDA", "DAVID",   "ELIZABETH",
    "WILLIAM", "BARBARA", "RICHARD", "SUSAN",    "JOSEPH",    "JESSICA",  "THOMAS",     "SARAH", "CHARLES", "KAREN",
    "AMIR",    "FATIMA",  "WEI",     "YUKI",     "OLUWASEUN", "INGRID",   "MATEO",      "SOFIA", "PRIYA",   "KWAME",
    "ANNA",    "LUCAS",   "EMMA",    "NOAH",     "CHLOE",     "HUGO",     "MAXIMILIAN", "ZOE",   "IVAN",    "LEILA"};
constexpr std::array<std::string_view, 40> kSurnames = {
    "SMITH",        "JOHNSON", "WILLIAMS",  "BROWN",    "JONES",        "GARCIA",
    "MILLER",       "DAVIS",   "RODRIGUEZ", "MARTINEZ", "HERNANDEZ",    "LOPEZ",
    "GONZALEZ",     "WILSON",  "ANDERSON",  "THOMAS",   "TAYLOR",       "MOORE",
    "JACKSON",      "MARTIN",  "LEE",       "PEREZ",    "THOMPSON",     "WHITE",
    "NGUYEN",       "OKONKWO", "SCHMIDT",   "KOWALSKI", "VAN DER BERG", "FITZGERALD-SMYTHE",
    "MUELLER",      "ROSSI",   "SATO",      "CHEN",     "O'BRIEN",      "ANDERSSON",
    "PAPADOPOULOS", "DUBOIS",  "NAKAMURA",  "SILVA"};

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    std::string_view Pick(std::span<const std::string_view> words) {
        return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(random_)];
    }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Forms offices use: JSMITH, SMITH42, JAMES.SMITH; letters only, 3 to 25 characters.
    Text MakeID(std::string_view first, std::string_view last) {
        Text surname;
        for (char c : last) {
            if (c >= 'A' && c <= 'Z') {
                surname.push_back(c);
            }
        }
        Text id;
        switch (Between(0, 2)) {
        case 0:
            id = Text(1, first[0]) + surname;
            break;
        case 1:
            id = surname + std::to_string(Between(1, 99));
            break;
        default:
            id = Text(first) + "." + surname;
            break;
        }
        return id.substr(0, tallowick::kMaxIDLength);
    }

    Text MakePassword() {
        static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        Text password;
        const int length = Between(6, 15);
        for (int i = 0; i < length; ++i) {
            password.push_back(kAlphabet[static_cast<size_t>(Between(0, kAlphabet.size() - 1))]);
        }
        return password;
    }

    std::mt19937_64& random() { return random_; }

private:
    std::mt19937_64 random_;
};

struct User {
    Text id;
    Text name;
};

std::vector<User> MakeUsers(long count, Generator& generator) {
    std::vector<User> users;
    users.reserve(static_cast<size_t>(count));
    std::unordered_set<Text> taken;
    std::unordered_map<Text, int> nextSuffix;
    users.push_back({tallowick::bench::kAdminID, "BENCHMARK ADMINISTRATOR"});
    taken.insert(users.back().id);
    while (static_cast<long>(users.size()) < count) {
        const auto first = generator.Pick(kFirstNames);
        const auto last = generator.Pick(kSurnames);
        const Text base = generator.MakeID(first, last);
        Text id = base;
        // A taken ID gets the next free number, as an office would hand out; the counter per
        // base keeps this linear for a million users.
        for (int& suffix = nextSuffix[base]; taken.contains(id);) {
            const Text number = std::to_string(++suffix);
            id = base.substr(0, std::min(base.size(), tallowick::kMaxIDLength - number.size())) + number;
        }
        taken.insert(id);
        const Text name =
            Text(first) + " " + Text(1, static_cast<char>('A' + generator.Between(0, 25))) + " " + Text(last);
        users.push_back({id, name.substr(0, tallowick::kMaxNameLength)});
    }
    std::shuffle(users.begin(), users.end(), generator.random());
    return users;
}

// Users changed their passwords on different days: "last change|expiry" pairs spread over the
// last 90 days, written by the program's own date-time text. A pool, since formatting a date
// for each of a million users would take most of a minute.
constexpr int kDatePoolSize = 4096;

// With `legacy`, in the forms earlier versions wrote under regional conventions instead.
std::vector<Text> MakeDatePool(Generator& generator, bool legacy) {
    static const std::pair<const char*, const char*> kLegacyForms[] = {
        {"de_DE", "dd.MM.yyyy HH:mm:ss"}, {"en_GB", "dd/MM/yyyy HH:mm:ss"}, {"nl_NL", "dd-MM-yyyy HH:mm:ss"},
        {"es_ES", "d/M/yyyy H:mm:ss"},    {"da_DK", "dd.MM.yyyy HH.mm.ss"}, {"hr_HR", "dd. MM. yyyy. HH:mm:ss"},
        {"de_DE", "dd.MM.yyyy"},          {"en_GB", "dd/MM/yyyy"},
    };
    std::vector<Text> pool;
    const QDateTime now = tallowick::NowInWholeSeconds();
    for (int i = 0; i < kDatePoolSize; ++i) {
        const QDateTime changed = now.addSecs(-generator.Between(0, tallowick::kPasswordLifetimeDays * 86400));
        const QDateTime expires = changed.addDays(tallowick::kPasswordLifetimeDays);
        if (legacy) {
            const auto& [name, format] = kLegacyForms[i % std::size(kLegacyForms)];
            const QLocale locale{QString::fromLatin1(name)};
            pool.push_back(locale.toString(changed, QString::fromLatin1(format)).toStdString() + "|" +
                           locale.toString(expires, QString::fromLatin1(format)).toStdString());
        } else {
            pool.push_back(tallowick::DateTimeText(changed) + "|" + tallowick::DateTimeText(expires));
        }
    }
    return pool;
}

// The store's extras on Passwords, whatever their names; EnsureLookupSchema makes them anew.
tallowick::Status DropIndexesAndTriggers(const tallowick::Database& db) {
    auto query = db.Prepare("SELECT type, name FROM sqlite_schema WHERE tbl_name = 'Passwords' "
                            "AND type IN ('index', 'trigger') AND sql IS NOT NULL");
    if (!query) {
        return query.error();
    }
    std::vector<std::string> drops;
    while (sqlite3_step(query.value().get()) == SQLITE_ROW) {
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(query.value().get(), 0));
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(query.value().get(), 1));
        drops.push_back(std::string("DROP ") + type + " \"" + name + "\"");
    }
    for (const auto& drop : drops) {
        if (auto status = db.Execute(drop.c_str()); !status) {
            return status;
        }
    }
    return {};
}

int Fail(const Text& what, const tallowick::Error& error) {
    std::fprintf(stderr, "%s: %s (%ld)\n", what.c_str(), error.description.c_str(), error.number);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tallowick;
    const long count = std::stol(bench::Argument(argc, argv, "users", "0"));
    const std::filesystem::path out = bench::Argument(argc, argv, "out", "");
    // "after" drops the lookup index and the counter's triggers for the load and lets the store
    // build them again in one pass.
    const bool indexAfter = bench::Argument(argc, argv, "index", "after") == "after";
    const bool legacyDates = bench::Argument(argc, argv, "dates", "iso") == "legacy";
    if (count < 1 || out.empty()) {
        std::fprintf(stderr, "usage: %s --users=N --out=FILE [--index=after|before] [--dates=iso|legacy]\n", argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    Generator generator(static_cast<std::uint64_t>(count) * 7919u);
    const auto users = MakeUsers(count, generator);
    const auto datePool = MakeDatePool(generator, legacyDates);

    // Written under another name, so an interrupted run never leaves a partial file in the cache.
    std::filesystem::path partial = out;
    partial += ".partial";
    std::filesystem::remove(partial);
    auto database = CreateUserFile(partial);
    if (!database) {
        return Fail("cannot create " + partial.string(), database.error());
    }
    Database& db = *database.value();
    {
        TransactionGuard transaction(db);
        if (auto status = transaction.Begin(); !status) {
            return Fail("begin", status.error());
        }
        if (indexAfter) {
            if (auto status = DropIndexesAndTriggers(db); !status) {
                return Fail("drop index", status.error());
            }
        }
        auto insert = db.Prepare("INSERT INTO Passwords(UserID, UserName, Password) VALUES(?1, ?2, ?3)");
        if (!insert) {
            return Fail("prepare", insert.error());
        }
        sqlite3_stmt* statement = insert.value().get();
        for (const auto& user : users) {
            const Text level = user.id == bench::kAdminID ? "5" : std::to_string(generator.Between(1, 5));
            const Text& dates = datePool[static_cast<size_t>(generator.Between(0, kDatePoolSize - 1))];
            const Text plain = user.id == bench::kAdminID ? NewPasswordText(generator.MakePassword(), level)
                                                          : generator.MakePassword() + "|" + level + "|" + dates;
            auto cipher = CryptText(CryptMode::Encipher, kDefaultKeyPhrase, plain);
            if (!cipher) {
                return Fail("encipher", cipher.error());
            }
            const std::string fields[] = {codepage::ToUtf8(user.id), codepage::ToUtf8(user.name),
                                          codepage::ToUtf8(cipher.value())};
            for (int i = 0; i < 3; ++i) {
                sqlite3_bind_text(statement, i + 1, fields[i].data(), static_cast<int>(fields[i].size()),
                                  SQLITE_TRANSIENT);
            }
            if (auto status = db.check(sqlite3_step(statement)); !status) {
                return Fail("insert " + user.id, status.error());
            }
            sqlite3_reset(statement);
        }
        insert.value().reset();
        if (auto status = transaction.Commit(); !status) {
            return Fail("commit", status.error());
        }
    }
    // Opening the record set gives the file its index and counter back, as the program would.
    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records || !records.value()->HasLookupIndex()) {
        return Fail("lookup index", records ? Error{0, "missing"} : records.error());
    }
    records = Error{};
    database = Error{};
    std::filesystem::rename(partial, out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%s: %ld users in %.1f s\n", out.c_str(), count, took.count());
    return 0;
}
