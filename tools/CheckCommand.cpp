// check: reports every record that the program could not use as it should, and notes each
// expiry that can mean several dates.
#include "tools/Commands.h"

#include "store/UserTableSchema.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/PendingRekey.h"
#include "tools/RecordCheck.h"
#include "tools/UserFile.h"

#include <algorithm>
#include <cstdio>

namespace tallowick::admin {
namespace {

std::string CounterSays(const CounterState& counter) {
    if (counter.values.size() == 1) {
        return "says " + std::to_string(counter.values[0]);
    }
    return "has " + std::to_string(counter.values.size()) + " rows where it needs one";
}

int CheckRecords(const Arguments& arguments, AccessModule& module) {
    const auto file = UserFileOf(arguments);
    const auto records = ReadAllRecords(module);
    if (!records) {
        return ExitCodeOf(records.error());
    }
    // Read under the old phrase, records a rekey committed can pass for well-formed ones.
    if (const auto interrupted = InterruptedRekey(records.value(), file)) {
        std::printf("%s%zu records, in the phrase of an interrupted rekey\n", interrupted->c_str(),
                    records.value().size());
        return kRefused;
    }
    // A rekey elsewhere (another workstation on the server) leaves a key check that the phrase
    // of these settings does not fit; every record then looks undeciphered, for one cause.
    if (const auto fits = module.UserRecords->KeyCheckFits(module.settings.KeyPhrase);
        fits && fits.value() && !*fits.value()) {
        const bool server = ServerOf(arguments, module.settings).has_value();
        std::printf("The key phrase changed %s: the records were enciphered anew with another KeyPhrase than that "
                    "of %s. Writes from here are refused until it holds the new KeyPhrase: copy that line from "
                    "the settings of the %s that ran rekey, then start the program again.\n"
                    "%zu records, in another key phrase\n",
                    server ? "on the server" : "in the user file",
                    Shown(SettingsTarget(SettingsFileBeside(file))).c_str(), server ? "workstation" : "program",
                    records.value().size());
        return kRefused;
    }
    std::vector<RecordProblem> notes;
    const auto problems = FindProblems(records.value(), module.settings.KeyPhrase, &notes);
    // In record order; notes do not make the check fail.
    std::vector<RecordProblem> lines = problems;
    lines.insert(lines.end(), notes.begin(), notes.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const RecordProblem& a, const RecordProblem& b) { return a.number < b.number; });
    for (const RecordProblem& line : lines) {
        std::printf("%s\n", ProblemLine(line).c_str());
    }
    std::printf("%s", KeyPhraseAdvice(records.value(), problems, module.settings.KeyPhrase, file).c_str());
    // The kept counter decides whether a lookup takes the table for empty; only a user file
    // keeps one.
    std::size_t counterProblems = 0;
    if (!ServerOf(arguments, module.settings)) {
        auto database = OpenDatabase(file);
        if (!database) {
            Complain(OpenFailure(file, database.error()));
            return kStoreFailed;
        }
        Database& userFile = *database.value();
        auto counter = ReadCounterState(userFile);
        if (!counter) {
            Complain("the record counter cannot be read: " + codepage::ToUtf8(counter.error().description));
            return kStoreFailed;
        }
        if (!counter.value().Agrees()) {
            const std::string wrong = "the record counter " + CounterSays(counter.value()) + " where the table holds " +
                                      std::to_string(counter.value().records) + " records";
            if (arguments.Has("--repair")) {
                if (auto repaired = RepairCounter(userFile); !repaired) {
                    Complain(wrong + " and cannot be mended: " + codepage::ToUtf8(repaired.error().description));
                    return kStoreFailed;
                }
                std::printf("%s: mended\n", wrong.c_str());
            } else {
                std::printf("%s (\"tallowick-admin check --repair\" mends it)\n", wrong.c_str());
                counterProblems = 1;
            }
        }
    }
    const std::size_t found = problems.size() + counterProblems;
    if (found != 0) {
        std::printf("%zu records, %zu problems\n", records.value().size(), found);
        return kRefused;
    }
    std::printf("%zu records, no problems\n", records.value().size());
    return kDone;
}

} // namespace

int RunCheck(const Arguments& arguments) {
    ConsoleWindowing windowing;
    return RunOnTarget(arguments, windowing, [&](AccessModule& module) { return CheckRecords(arguments, module); });
}

} // namespace tallowick::admin
