// check: reports every record that the program could not use as it should, and notes each
// expiry that can mean several dates; on a server, also a password file that cannot be used,
// two hosts that take writes, a host reached without the certificate check, and a right the
// role lacks.
#include "tools/Commands.h"

#include "store/PgServerCheck.h"
#include "store/PgStore.h"
#include "store/ServerPasswordFile.h"
#include "store/SqliteStore.h"
#include "store/UserTableSchema.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/FileAccess.h"
#include "tools/PendingRekey.h"
#include "tools/RecordCheck.h"
#include "tools/UserFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tallowick::admin {
namespace {

std::string CounterSays(const CounterState& counter) {
    if (counter.values.size() == 1) {
        return "says " + std::to_string(counter.values[0]);
    }
    return "has " + std::to_string(counter.values.size()) + " rows where it needs one";
}

// libpq's messages may run over several lines.
std::string OneLine(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        const auto end = text.find_first_not_of(" \t", at + 1);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, " ");
    }
    return text;
}

// The server's own checks, made before its records are read, since they can say why the
// records cannot be. Gives the number of problems; a warning is none.
std::size_t CheckServer(const std::string& connection, const std::filesystem::path& passwordFile) {
    std::size_t problems = 0;
    const auto hosts = SurveyServerHosts(connection, passwordFile);
    std::vector<const ServerHost*> primaries;
    for (const ServerHost& host : hosts) {
        if (hosts.size() > 1) {
            if (host.failure) {
                std::printf("server %s: does not answer: %s\n", host.name.c_str(),
                            OneLine(codepage::ToUtf8(host.failure->description)).c_str());
            } else {
                std::printf("server %s: %s, timeline %lld\n", host.name.c_str(),
                            host.takesWrites ? "takes writes" : "a standby", host.timeline);
            }
        }
        if (!host.failure && host.takesWrites) {
            primaries.push_back(&host);
        }
        if (!host.failure && host.overTcp && !host.verified) {
            std::printf("warning: server %s is reached over TCP with sslmode=%s, below verify-full: nothing proves "
                        "that it is the office's server\n",
                        host.name.c_str(), host.sslMode.c_str());
        }
    }
    if (primaries.size() > 1) {
        std::printf("%zu servers take writes, where one may: workstations that reach an old primary first read and "
                    "change a table that has fallen behind. Stop every one but the newest primary (the highest "
                    "timeline) and make each a standby of it\n",
                    primaries.size());
        ++problems;
    }
    if (auto missing = MissingRights(connection, passwordFile)) {
        for (const MissingRight& right : missing.value()) {
            if (right.grant.empty()) {
                std::printf("%s\n", right.what.c_str());
            } else {
                std::printf("the role lacks %s: %s\n", right.what.c_str(), right.grant.c_str());
            }
            ++problems;
        }
    }
    return problems;
}

ExitCode CheckRecords(const Arguments& arguments, AccessModule& module, std::size_t serverProblems) {
    const auto file = UserFileOf(arguments);
    // Read under the old phrase, records a rekey committed can pass for well-formed ones. Only
    // its pending settings beside the file can tell; without them each record is checked as it
    // is read, so that a million users are never held at once.
    std::error_code unknown;
    if (std::filesystem::exists(PendingSettingsFileBeside(file), unknown)) {
        const auto records = ReadAllRecords(module);
        if (!records) {
            return ExitCodeOf(records.error());
        }
        if (const auto interrupted = InterruptedRekey(records.value(), file)) {
            std::printf("%s%zu records, in the phrase of an interrupted rekey\n", interrupted->c_str(),
                        records.value().size());
            return kRefused;
        }
    }
    // A rekey elsewhere (another workstation on the server) leaves a key check that the phrase
    // of these settings does not fit; every record then looks undeciphered, for one cause.
    if (const auto fits = module.UserRecords->KeyCheckFits(module.settings.KeyPhrase);
        fits && fits.value() && !*fits.value()) {
        const bool server = ServerOf(arguments, module.settings).has_value();
        const auto count = module.UserRecords->RecordCount();
        std::printf("The key phrase changed %s: the records were enciphered anew with another KeyPhrase than that "
                    "of %s. Writes from here are refused until it holds the new KeyPhrase: copy that line from "
                    "the settings of the %s that ran rekey, then start the program again.\n"
                    "%ld records, in another key phrase\n",
                    server ? "on the server" : "in the user file",
                    Shown(SettingsTarget(SettingsFileBeside(file))).c_str(), server ? "workstation" : "program",
                    count ? count.value() : 0L);
        return kRefused;
    }
    std::vector<RecordProblem> notes;
    RecordChecker checker(module.settings.KeyPhrase, &notes);
    std::size_t count = 0;
    if (auto walked = WalkStoredRecords(*module.UserRecords,
                                        [&](StoredRecord&& record) {
                                            checker.Check(record);
                                            ++count;
                                        });
        !walked) {
        Complain("the records cannot be read: " + codepage::ToUtf8(walked.error().description));
        return kStoreFailed;
    }
    const std::vector<RecordProblem>& problems = checker.problems;
    // In record order; notes do not make the check fail.
    std::vector<RecordProblem> lines = problems;
    lines.insert(lines.end(), notes.begin(), notes.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const RecordProblem& a, const RecordProblem& b) { return a.number < b.number; });
    for (const RecordProblem& line : lines) {
        std::printf("%s\n", ProblemLine(line).c_str());
    }
    // The advice weighs the records against the default phrase, so it reads them again, only
    // when it has something to say.
    if (MostDoNotDecipher(problems, count)) {
        const auto records = ReadAllRecords(module);
        if (!records) {
            return ExitCodeOf(records.error());
        }
        std::printf("%s", KeyPhraseAdvice(records.value(), problems, module.settings.KeyPhrase, file).c_str());
    }
    // The kept counter decides whether a lookup takes the table for empty; only a user file
    // keeps one.
    std::size_t counterProblems = 0;
    if (Users users = PlaceUsers(RequestOf(arguments), module.settings); !users.server) {
        if (const UsersStep failed = OpenUserFileDatabase(users)) {
            return ComplainOf(*failed, users);
        }
        Database& userFile = *users.database;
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
    const std::size_t found = problems.size() + counterProblems + serverProblems;
    if (found != 0) {
        std::printf("%zu records, %zu problems\n", count, found);
        return kRefused;
    }
    std::printf("%zu records, no problems\n", count);
    return kDone;
}

// A permission that keeps this account from the settings or the user file, named before the
// opening would call it a missing or unusable file. Not for a server's users.
std::optional<std::string> AccessProblem(const Arguments& arguments) {
    if (arguments.store) {
        return std::nullopt;
    }
    const auto file = UserFileOf(arguments);
    if (auto problem = SettingsAccessProblem(SettingsFileBeside(file))) {
        return problem;
    }
    if (const auto settings = LoadSettings(SettingsFileBeside(file));
        settings && ServerOf(arguments, settings.value())) {
        return std::nullopt;
    }
    return UserFileAccessProblem(file);
}

} // namespace

ExitCode RunCheck(const Arguments& arguments) {
    if (const auto problem = AccessProblem(arguments)) {
        Complain(*problem);
        return kStoreFailed;
    }
    ConsoleWindowing windowing;
    // Settings that cannot be read, or a connection that names a password, are the opening's
    // to refuse, with its message.
    std::size_t serverProblems = 0;
    Users users;
    if (!LocateUsers(RequestOf(arguments), users) && users.server) {
        // Every connection would fail for it: said once, before any host is asked.
        if (!users.serverPasswordFile.empty()) {
            if (const Status usable = CheckServerPasswordFile(users.serverPasswordFile); !usable) {
                Complain(codepage::ToUtf8(usable.error().description));
                return kStoreFailed;
            }
        }
        serverProblems = CheckServer(*users.server, users.serverPasswordFile);
    }
    return RunOnePassOnTarget(arguments, windowing,
                              [&](AccessModule& module) { return CheckRecords(arguments, module, serverProblems); });
}

} // namespace tallowick::admin
