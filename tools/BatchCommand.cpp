// batch: users from lines ID:NAME:LEVEL:PASSWORD on standard input, all of them or none.
#include "tools/Commands.h"

#include "records/PasswordText.h"
#include "records/UserRecordBoxes.h"
#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "text/SecretMemory.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/Printable.h"
#include "tools/UserEntry.h"
#include "tools/UserFile.h"

#include <cstdio>
#include <iostream>
#include <map>

namespace tallowick::admin {
namespace {

// Imports users in two passes, so that a bad line is found before anything is written. WriteBatch
// first reads all of standard input, splits and checks each line and looks its ID up, keeping the
// good ones as BatchLine values. If no line was refused, it writes them inside one transaction and
// reports them after the commit. Line numbers travel with the values so that messages in either
// pass can name their line.
struct BatchLine {
    long number = 0;
    Text id;
    Text name;
    Text level;
    Text password;
    // Set by the lookup in the first pass; it later chooses between insert and edit, and between
    // "added" and "edited" in the report.
    bool exists = false;
};

// The password is the rest of the line, so it may hold ":" itself.
std::optional<BatchLine> Split(long number, const Text& line) {
    BatchLine parsed{number, {}, {}, {}, {}, false};
    // The order of this array is the order of the fields in a line. "A:B:C:x:y" gives A, B and C
    // and leaves "x:y" as the password; "A:B:C" lacks the third colon and is rejected, while
    // "A:B:C:" passes with an empty password.
    Text* fields[] = {&parsed.id, &parsed.name, &parsed.level};
    std::size_t from = 0;
    for (Text* field : fields) {
        const auto colon = line.find(':', from);
        if (colon == Text::npos) {
            return std::nullopt;
        }
        *field = line.substr(from, colon - from);
        from = colon + 1;
    }
    parsed.password = line.substr(from);
    return parsed;
}

void Refuse(long number, const std::string& why) {
    std::fprintf(stderr, "line %ld: %s\n", number, why.c_str());
}

ExitCode WriteBatch(const Arguments& arguments, ConsoleWindowing& windowing, AccessModule& module) {
    RecordSet& records = *module.UserRecords;
    const bool editExisting = arguments.Has("--yes");

    std::vector<BatchLine> lines;
    // Keyed by the upper-cased ID, the form that is written, so "ab" and "AB" in one batch count
    // as the same user. The value is the line that used the ID first.
    std::map<Text, long> lineOfID;
    bool refused = false;
    std::string raw;
    const WipeOnExit wipeRaw(raw);
    // Blank lines are skipped but still counted, so the numbers match those of the input.
    for (long number = 1; std::getline(std::cin, raw); ++number) {
        // getline removes only the "\n"; the "\r" of a CRLF line would otherwise become the last
        // character of the password.
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        if (raw.empty()) {
            continue;
        }
        // No part of a line is ever echoed: the password is somewhere in it.
        const auto line = codepage::FromUtf8(raw);
        // Below, an empty parsed means the line is refused: the first two branches find it empty
        // already, the later ones reset it.
        auto parsed = line ? Split(number, *line) : std::nullopt;
        if (!line) {
            Refuse(number, "holds a character outside the Windows-1252 code page");
        } else if (!parsed) {
            Refuse(number, "not in the form ID:NAME:LEVEL:PASSWORD");
        } else if (auto broken = CheckNewUser(parsed->name, parsed->id, parsed->level, parsed->password)) {
            Refuse(number, codepage::ToUtf8(broken->message));
            parsed.reset();
        } else if (auto [first, inserted] = lineOfID.emplace(codepage::UCase(parsed->id), number); !inserted) {
            // The ID is entered before the store is searched, so a line refused because its user
            // exists still claims the ID, and a repeat of it is reported as a duplicate.
            Refuse(number, "the same ID as line " + std::to_string(first->second));
            parsed.reset();
        } else if (auto found = records.FindFirst(parsed->id); !found) {
            Complain("the user file cannot be searched: " + codepage::ToUtf8(found.error().description));
            // A failed search ends the run at once, unlike a refused line; no transaction has
            // begun yet, so there is nothing to undo.
            return kStoreFailed;
        } else if (!records.NoMatch() && !editExisting) {
            Refuse(number, "user " + PrintableField(parsed->id) + " exists already (--yes edits existing users)");
            parsed.reset();
        } else {
            parsed->exists = !records.NoMatch();
        }
        if (parsed) {
            lines.push_back(std::move(*parsed));
        } else {
            // Reading goes on after a refusal, so one run reports the bad lines together.
            refused = true;
        }
    }
    if (refused) {
        Complain("nothing was written");
        return kRefused;
    }

    TransactionGuard transaction(*module.UserRecords);
    if (auto begun = transaction.Begin(); !begun) {
        Complain("the users cannot be changed: " + codepage::ToUtf8(begun.error().description));
        return kStoreFailed;
    }
    for (const BatchLine& line : lines) {
        Text password = codepage::UCase(line.password);
        Text record = NewPasswordTextAt(password, *LevelDigit(line.level), std::time(nullptr));
        // These guards belong to one turn of the loop, so each user's upper-cased password and
        // record are wiped before the next is prepared.
        const WipeOnExit wipePassword(password), wipeRecord(record);
        const Text id = codepage::UCase(line.id);
        // The steps alone: a success box for a write that the rollback then undoes would be a
        // lie, so the lines after the commit say what was written.
        const WriteAnswer written =
            WriteUserSteps(records, module.settings.KeyPhrase, !line.exists, id, codepage::UCase(line.name), record);
        // Returning here skips the commit, so the rollback also undoes the lines written before
        // this one.
        if (!written.stored()) {
            ShowWriteUserBoxes(windowing, written, id);
            Refuse(line.number, "user " + PrintableField(line.id) + " was not written");
            Complain("nothing was written");
            return kStoreFailed;
        }
    }
    if (auto committed = transaction.Commit(); !committed) {
        Complain("nothing was written: " + codepage::ToUtf8(committed.error().description));
        return kStoreFailed;
    }
    for (const BatchLine& line : lines) {
        std::printf("line %ld: %s %s\n", line.number, line.exists ? "edited" : "added",
                    PrintableField(codepage::UCase(line.id)).c_str());
    }
    return kDone;
}

} // namespace

ExitCode RunBatch(const Arguments& arguments) {
    // No answering mode is passed: WriteBatch reads --yes itself and refuses existing users
    // without it, rather than asking.
    ConsoleWindowing windowing;
    return RunOnTarget(arguments, windowing,
                       [&](AccessModule& module) { return WriteBatch(arguments, windowing, module); });
}

} // namespace tallowick::admin
