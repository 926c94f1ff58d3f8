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
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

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

// The legacy records in the code page, with every problem found in them, in record order.
struct Source {
    LegacyTable legacy;
    std::vector<StoredRecord> records;
    std::vector<RecordProblem> problems;
};

Step<Source> ReadSourceRecords(const Arguments& arguments, const Text& keyPhrase) {
    auto legacy = ReadSource(arguments);
    if (!legacy) {
        Complain(legacy.error().description);
        return Stopped(kStoreFailed);
    }
    Source source{std::move(legacy).value(), {}, {}};
    source.records = InCodePage(source.legacy, source.problems);
    for (RecordProblem& problem : FindProblems(source.records, keyPhrase)) {
        source.problems.push_back(std::move(problem));
    }
    std::stable_sort(source.problems.begin(), source.problems.end(),
                     [](const RecordProblem& a, const RecordProblem& b) { return a.number < b.number; });
    return source;
}

// What an import works on, kept together so that a failed step undoes it whole. The members
// go in reverse order: the transaction first, the users' connection last.
struct Import {
    Users users;
    std::filesystem::path target;
    bool dryRun = false;
    bool created = false; // the user file is this import's own
    ConsoleWindowing windowing;
    std::unique_ptr<AccessModule> module;
    std::optional<TransactionGuard> transaction;

    // Rolls back, closes, and removes a user file this import created.
    Stop Fail(ExitCode code) {
        transaction.reset();
        module.reset();
        users.records.reset();
        users.database.reset();
        if (created && !dryRun) {
            Remove(target);
        }
        return Stopped(code);
    }
};

// The user file opened, or created unless this is a dry run; a server's table exists already.
Step<void> OpenOrCreateTarget(Import& import) {
    Users& users = import.users;
    std::error_code ec;
    import.created = !users.server && !std::filesystem::exists(std::filesystem::symlink_status(import.target, ec));
    if (users.server) {
        // The server's table exists: "init --store" made it.
    } else if (!import.created) {
        if (UsersStep failed = OpenUserFileDatabase(users)) {
            // Something has the name (a link to nothing, say): it is no file to import into.
            if (failed->reason == UsersReason::NoUserFile) {
                failed->reason = UsersReason::NotAFile;
            }
            return Stopped(ComplainOf(*failed, users));
        }
    } else if (!import.dryRun) {
        if (const UsersStep failed = CreateUserFileDatabase(users)) {
            return Stopped(ComplainOf(*failed, users));
        }
    }
    return {};
}

// Everything happens inside one transaction; on a file it is the file's own, begun before
// the record set opens, so that nothing the opening or the plan's lookups do outlasts a
// failure. A dry run does it all and rolls back.
Step<void> BeginImport(Import& import) {
    Users& users = import.users;
    if (users.server) {
        if (const UsersStep failed = OpenRecordSet(users)) {
            return import.Fail(ComplainOf(*failed, users));
        }
        import.module = ModuleOver(users, import.windowing);
        import.transaction.emplace(*import.module->UserRecords);
        if (auto begun = import.transaction->Begin(); !begun) {
            Complain("the server's users cannot be changed: " + codepage::ToUtf8(begun.error().description));
            return import.Fail(kStoreFailed);
        }
    } else if (users.database) {
        import.transaction.emplace(*users.database);
        if (auto begun = import.transaction->Begin(); !begun) {
            Complain(Shown(import.target) + " cannot be changed: " + codepage::ToUtf8(begun.error().description));
            return import.Fail(kStoreFailed);
        }
        if (const UsersStep failed = OpenRecordSet(users)) {
            return import.Fail(ComplainOf(*failed, users));
        }
        import.module = ModuleOver(users, import.windowing);
        // A new file is made in the phrase of these settings; its check lands with the records.
        if (import.created) {
            if (auto kept = import.module->UserRecords->KeepKeyCheck(users.settings.KeyPhrase); !kept) {
                Complain(Shown(import.target) +
                         " cannot be given its key check: " + codepage::ToUtf8(kept.error().description));
                return import.Fail(kStoreFailed);
            }
        }
    }
    return {};
}

// What becomes of each record: added, or, when the target has its ID, replaced or skipped.
// Without a record set (a dry run into a file not there yet) every record would be added.
Step<std::vector<Planned>> PlanImport(Import& import, const std::vector<StoredRecord>& records, bool replace) {
    std::vector<Planned> plan;
    for (const StoredRecord& record : records) {
        Planned planned{record, Action::Add};
        if (import.module) {
            RecordSet& set = *import.module->UserRecords;
            if (auto found = set.FindFirst(record.id); !found) {
                Complain("record " + std::to_string(record.number) + " (" + PrintableField(record.id) +
                         "): " + codepage::ToUtf8(found.error().description) + "; nothing was imported");
                return import.Fail(kStoreFailed);
            }
            if (!set.NoMatch()) {
                planned.action = replace ? Action::Replace : Action::Skip;
            }
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

// The problems, on standard output for a dry run; any problem stops a real import.
Step<void> ReportProblems(Import& import, const Arguments& arguments, const Source& source) {
    std::FILE* report = import.dryRun ? stdout : stderr;
    if (import.dryRun) {
        std::printf("%s: %s, %zu records in table Passwords\n", arguments.positional[0].c_str(),
                    source.legacy.format.c_str(), source.records.size());
    }
    for (const RecordProblem& problem : source.problems) {
        std::fprintf(report, "%s\n", ProblemLine(problem).c_str());
    }
    if (MostDoNotDecipher(source.problems, source.records.size())) {
        std::fprintf(report, "%s", KeyPhraseHint(SettingsFileBeside(import.target)).c_str());
    }
    if (!source.problems.empty() && !import.dryRun) {
        Complain("nothing was imported: " + std::to_string(source.problems.size()) +
                 " problems (\"--dry-run\" lists them without changing anything)");
        return import.Fail(kRefused);
    }
    return {};
}

// How many records each action met, indexed by Action.
using ActionCounts = std::array<std::size_t, 3>;

// Stores the plan and commits it; a dry run counts and leaves the rollback to the transaction.
Step<ActionCounts> StorePlan(Import& import, const std::vector<Planned>& plan) {
    ActionCounts counts{};
    for (const Planned& planned : plan) {
        if (import.module && planned.action != Action::Skip) {
            if (auto stored = Store(*import.module->UserRecords, planned); !stored) {
                Complain("record " + std::to_string(planned.record.number) + " (" + PrintableField(planned.record.id) +
                         ") cannot be stored: " + codepage::ToUtf8(stored.error().description) +
                         "; nothing was imported");
                return import.Fail(kStoreFailed);
            }
        }
        ++counts[static_cast<int>(planned.action)];
    }
    if (!import.dryRun) {
        if (auto committed = import.transaction->Commit(); !committed) {
            Complain("nothing was imported: " + codepage::ToUtf8(committed.error().description));
            return import.Fail(kStoreFailed);
        }
    }
    return counts;
}

void PrintImported(const std::vector<Planned>& plan, const ActionCounts& counts, bool dryRun) {
    for (const Planned& planned : plan) {
        std::printf("%s %s%s\n", Verb(planned.action, dryRun), PrintableField(planned.record.id).c_str(),
                    planned.action == Action::Skip ? ": the target has this ID already (--replace replaces it)" : "");
    }
    std::printf("%s%zu imported, %zu replaced, %zu skipped\n", dryRun ? "dry run, nothing changed: " : "",
                counts[static_cast<int>(Action::Add)], counts[static_cast<int>(Action::Replace)],
                counts[static_cast<int>(Action::Skip)]);
}

} // namespace

ExitCode RunImport(const Arguments& arguments) {
    Import import;
    import.dryRun = arguments.Has("--dry-run");
    if (const UsersStep failed = LocateUsers(RequestOf(arguments), import.users)) {
        return ComplainOf(*failed, import.users);
    }
    import.target = import.users.file;
    const auto source = ReadSourceRecords(arguments, import.users.settings.KeyPhrase);
    if (!source) {
        return ExitCodeOf(source.error());
    }
    if (auto opened = OpenOrCreateTarget(import); !opened) {
        return ExitCodeOf(opened.error());
    }
    if (auto begun = BeginImport(import); !begun) {
        return ExitCodeOf(begun.error());
    }
    const auto plan = PlanImport(import, source->records, arguments.Has("--replace"));
    if (!plan) {
        return ExitCodeOf(plan.error());
    }
    if (auto reported = ReportProblems(import, arguments, source.value()); !reported) {
        return ExitCodeOf(reported.error());
    }
    const auto counts = StorePlan(import, plan.value());
    if (!counts) {
        return ExitCodeOf(counts.error());
    }
    PrintImported(plan.value(), counts.value(), import.dryRun);
    return source->problems.empty() ? kDone : kRefused;
}

} // namespace tallowick::admin
