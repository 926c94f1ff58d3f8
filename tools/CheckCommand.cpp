// check: reports every record that the program could not use as it should, and notes each
// expiry that can mean several dates.
#include "tools/Commands.h"

#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/RecordCheck.h"
#include "tools/UserFile.h"

#include <algorithm>
#include <cstdio>

namespace tallowick::admin {
namespace {

int CheckRecords(const Arguments& arguments, AccessModule& module) {
    const auto file = UserFileOf(arguments);
    auto records = ReadStoredRecords(*module.UserRecords);
    if (!records) {
        Complain("the records cannot be read: " + codepage::ToUtf8(records.error().description));
        return kStoreFailed;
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
    if (MostDoNotDecipher(problems, records.value().size())) {
        std::printf("%s", KeyPhraseHint(SettingsFileBeside(file)).c_str());
    }
    if (!problems.empty()) {
        std::printf("%zu records, %zu problems\n", records.value().size(), problems.size());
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
