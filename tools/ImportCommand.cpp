// import: moves the users of a legacy Jet user file into a user file, each Password copied
// unchanged, in one transaction.
#include "tools/Commands.h"

#include "records/NewUserRules.h"
#include "store/SqliteStore.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/LegacySource.h"
#include "tools/Printable.h"
#include "tools/RecordCheck.h"
#include "tools/UserFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace tallowick::admin {
namespace {

enum class Action { Add, Replace, Skip };

struct Planned {
    StoredRecord record;
    Action action = Action::Add;
};

// The legacy texts in the code page; a character it lacks is a problem of that record.
std::vector<StoredRecord> InCodePage(const LegacyTable& legacy, std::vector<RecordProblem>& problems) {
    std::vector<StoredRecord> records;
    for (const LegacyRow& row : legacy.rows) {
        StoredRecord record;
        record.number = static_cast<long>(records.size()) + 1;
        record.id = codepage::FromUtf8Lossy(row.id);
        const struct {
            const std::string& utf8;
            Text* target;
            const char* what;
        } fields[] = {{row.id, &record.id, "ID"},
                      {row.name, &record.name, "name"},
                      {row.password, &record.cipher, "Password field"}};
        for (const auto& [utf8, target, what] : fields) {
            if (auto text = codepage::FromUtf8(utf8)) {
                *target = std::move(*text);
                // As the dialog and add refuse them: a NUL cuts the text short wherever it goes.
                if (target != &record.cipher && HasControlCharacter(*target)) {
                    problems.push_back(
                        {record.number, record.id, std::string("the ") + what + " holds a control character", false});
                }
            } else {
                problems.push_back(
                    {record.number, record.id,
                     std::string("the ") + what + " holds a character outside the Windows-1252 code page", false});
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

Outcome<LegacyTable> ReadSource(const Arguments& arguments) {
    const std::string& legacy = arguments.positional[0];
    if (!arguments.Has("--csv")) {
        return ReadLegacyMdb(legacy);
    }
    if (legacy == "-") {
        return ReadLegacyCsv(std::cin);
    }
    std::ifstream in(legacy, std::ios::binary);
    if (!in) {
        return Error{3044, legacy + " cannot be read"};
    }
    return ReadLegacyCsv(in);
}

// Not through WriteUser: the cipher text is copied as it is (see records/UserRecords.h).
Status Store(RecordSet& target, const Planned& planned) {
    const StoredRecord& record = planned.record;
    Status status;
    if (planned.action == Action::Replace) {
        // The plan's lookups have moved the record set on since.
        status = target.FindFirst(record.id);
        if (status && target.NoMatch()) {
            return Error{recordset_error::kRecordDeleted, "the record to replace has gone"};
        }
    }
    if (status) {
        status = planned.action == Action::Add ? target.AddNew() : target.Edit();
    }
    if (status && planned.action == Action::Add) {
        status = target.SetValue("UserID", record.id);
    }
    if (status) {
        status = target.SetValue("UserName", record.name);
    }
    if (status) {
        status = target.SetValue("Password", record.cipher);
    }
    return status ? target.Update() : status;
}

void Remove(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

const char* Verb(Action action, bool dryRun) {
    switch (action) {
    case Action::Add:
        return dryRun ? "would import" : "imported";
    case Action::Replace:
        return dryRun ? "would replace" : "replaced";
    case Action::Skip:
        return dryRun ? "would skip" : "skipped";
    }
    return "";
}

} // namespace

int RunImport(const Arguments& arguments) {
    const bool dryRun = arguments.Has("--dry-run");
    const bool replace = arguments.Has("--replace");
    Users users;
    if (const UsersStep failed = LocateUsers(RequestOf(arguments), users)) {
        return ComplainOf(*failed, users);
    }
    const std::filesystem::path target = users.file;
    auto legacy = ReadSource(arguments);
    if (!legacy) {
        Complain(legacy.error().description);
        return kStoreFailed;
    }
    std::vector<RecordProblem> problems;
    const auto records = InCodePage(legacy.value(), problems);
    for (RecordProblem& problem : FindProblems(records, users.settings.KeyPhrase)) {
        problems.push_back(std::move(problem));
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const RecordProblem& a, const RecordProblem& b) { return a.number < b.number; });

    std::error_code ec;
    const bool created = !users.server && !std::filesystem::exists(std::filesystem::symlink_status(target, ec));
    if (users.server) {
        // The server's table exists: "init --store" made it.
    } else if (!created) {
        if (UsersStep failed = OpenUserFileDatabase(users)) {
            // Something has the name (a link to nothing, say): it is no file to import into.
            if (failed->reason == UsersReason::NoUserFile) {
                failed->reason = UsersReason::NotAFile;
            }
            return ComplainOf(*failed, users);
        }
    } else if (!dryRun) {
        if (const UsersStep failed = CreateUserFileDatabase(users)) {
            return ComplainOf(*failed, users);
        }
    }

    // Everything happens inside one transaction; on a file it is the file's own, begun before
    // the record set opens, so that nothing the opening or the plan's lookups do outlasts a
    // failure. A dry run does it all and rolls back.
    ConsoleWindowing windowing;
    std::unique_ptr<AccessModule> module;
    std::optional<TransactionGuard> transaction;
    const auto fail = [&](int code) {
        transaction.reset();
        module.reset();
        users.records.reset();
        users.database.reset();
        if (created && !dryRun) {
            Remove(target);
        }
        return code;
    };
    if (users.server) {
        if (const UsersStep failed = OpenRecordSet(users)) {
            return fail(ComplainOf(*failed, users));
        }
        module = ModuleOver(users, windowing);
        transaction.emplace(*module->UserRecords);
        if (auto begun = transaction->Begin(); !begun) {
            Complain("the server's users cannot be changed: " + codepage::ToUtf8(begun.error().description));
            return fail(kStoreFailed);
        }
    } else if (users.database) {
        transaction.emplace(*users.database);
        if (auto begun = transaction->Begin(); !begun) {
            Complain(Shown(target) + " cannot be changed: " + codepage::ToUtf8(begun.error().description));
            return fail(kStoreFailed);
        }
        if (const UsersStep failed = OpenRecordSet(users)) {
            return fail(ComplainOf(*failed, users));
        }
        module = ModuleOver(users, windowing);
        // A new file is made in the phrase of these settings; its check lands with the records.
        if (created) {
            if (auto kept = module->UserRecords->KeepKeyCheck(users.settings.KeyPhrase); !kept) {
                Complain(Shown(target) +
                         " cannot be given its key check: " + codepage::ToUtf8(kept.error().description));
                return fail(kStoreFailed);
            }
        }
    }

    std::vector<Planned> plan;
    for (const StoredRecord& record : records) {
        Planned planned{record, Action::Add};
        if (module) {
            RecordSet& set = *module->UserRecords;
            if (auto found = set.FindFirst(record.id); !found) {
                Complain("record " + std::to_string(record.number) + " (" + PrintableField(record.id) +
                         "): " + codepage::ToUtf8(found.error().description) + "; nothing was imported");
                return fail(kStoreFailed);
            }
            if (!set.NoMatch()) {
                planned.action = replace ? Action::Replace : Action::Skip;
            }
        }
        plan.push_back(std::move(planned));
    }

    std::FILE* report = dryRun ? stdout : stderr;
    if (dryRun) {
        std::printf("%s: %s, %zu records in table Passwords\n", arguments.positional[0].c_str(),
                    legacy.value().format.c_str(), records.size());
    }
    for (const RecordProblem& problem : problems) {
        std::fprintf(report, "%s\n", ProblemLine(problem).c_str());
    }
    if (MostDoNotDecipher(problems, records.size())) {
        std::fprintf(report, "%s", KeyPhraseHint(SettingsFileBeside(target)).c_str());
    }
    if (!problems.empty() && !dryRun) {
        Complain("nothing was imported: " + std::to_string(problems.size()) +
                 " problems (\"--dry-run\" lists them without changing anything)");
        return fail(kRefused);
    }

    std::size_t counts[3] = {};
    for (const Planned& planned : plan) {
        if (module && planned.action != Action::Skip) {
            if (auto stored = Store(*module->UserRecords, planned); !stored) {
                Complain("record " + std::to_string(planned.record.number) + " (" + PrintableField(planned.record.id) +
                         ") cannot be stored: " + codepage::ToUtf8(stored.error().description) +
                         "; nothing was imported");
                return fail(kStoreFailed);
            }
        }
        ++counts[static_cast<int>(planned.action)];
    }
    if (!dryRun) {
        if (auto committed = transaction->Commit(); !committed) {
            Complain("nothing was imported: " + codepage::ToUtf8(committed.error().description));
            return fail(kStoreFailed);
        }
    }
    for (const Planned& planned : plan) {
        std::printf("%s %s%s\n", Verb(planned.action, dryRun), PrintableField(planned.record.id).c_str(),
                    planned.action == Action::Skip ? ": the target has this ID already (--replace replaces it)" : "");
    }
    std::printf("%s%zu imported, %zu replaced, %zu skipped\n", dryRun ? "dry run, nothing changed: " : "",
                counts[static_cast<int>(Action::Add)], counts[static_cast<int>(Action::Replace)],
                counts[static_cast<int>(Action::Skip)]);
    return problems.empty() ? kDone : kRefused;
}

} // namespace tallowick::admin
