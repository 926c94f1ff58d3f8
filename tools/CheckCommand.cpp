// check: reports every record that the program could not use as it should.
#include "tools/Commands.h"

#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/RecordCheck.h"
#include "tools/UserFile.h"

#include <cstdio>

namespace tallowick::admin {

int RunCheck(const Arguments& arguments) {
    const auto file = UserFileOf(arguments);
    ConsoleWindowing windowing;
    int exitCode = kDone;
    auto module = OpenTarget(arguments, windowing, exitCode);
    if (!module) {
        return exitCode;
    }
    auto records = ReadStoredRecords(*module->UserRecords);
    if (!records) {
        Complain("the records cannot be read: " + codepage::ToUtf8(records.error().description));
        return kStoreFailed;
    }
    const auto problems = FindProblems(records.value(), module->settings.KeyPhrase);
    for (const RecordProblem& problem : problems) {
        std::printf("%s\n", ProblemLine(problem).c_str());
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

} // namespace tallowick::admin
