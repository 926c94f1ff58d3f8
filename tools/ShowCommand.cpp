// show: one user's name, level, last change and expiry, laid out for a person to read.
#include "tools/Commands.h"

#include "records/AccessLevel.h"
#include "records/LocalDateTime.h"
#include "records/PasswordText.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/PendingRekey.h"
#include "tools/Printable.h"
#include "tools/RecordCheck.h"
#include "tools/UserEntry.h"
#include "tools/UserFile.h"
#include "tools/UserLookup.h"

#include <cstdio>
#include <filesystem>

namespace tallowick::admin {
namespace {

void Line(const char* label, const std::string& value) {
    std::printf("%-34s: %s\n", label, value.c_str());
}

// The stored text, escaped as list escapes it, and beside it its ISO 8601 form: the earliest
// reading, the one that counts where the text can mean several date-times.
std::string DateLine(const Text& text) {
    const std::string stored = PrintableField(text);
    const LocalDateTimeReading reading = ReadLocalDateTime(text);
    if (!reading.readable()) {
        return stored + " (does not read back as a date-time)";
    }
    const std::string iso = IsoDateTimeText(*reading.earliest());
    if (reading.ambiguous()) {
        return stored + " (" + iso + ", the earliest of " + std::to_string(reading.readings.size()) + " readings)";
    }
    return stored + " (" + iso + ")";
}

} // namespace

namespace {

ExitCode ShowUser(const Arguments& arguments, AccessModule& module) {
    const auto file = UserFileOf(arguments);
    // Without a rekey's pending settings one lookup is all it takes, whatever the number of users.
    if (const auto stop = StopForPendingRekey(module, file)) {
        return *stop;
    }
    const auto found = FindUser(module, arguments.positional[0]);
    if (!found) {
        return ExitCodeOf(found.error());
    }
    const FoundUser* user = &found.value();
    auto cipher = module.UserRecords->Fields("Password");
    if (!cipher) {
        Complain("the record cannot be read: " + codepage::ToUtf8(cipher.error().description));
        return kStoreFailed;
    }
    Line("User ID", PrintableField(user->id));
    Line("Name", PrintableField(user->name));
    const StoredRecord record{1, user->id, user->name, cipher.value()};
    const auto problems = FindProblems({record}, module.settings.KeyPhrase);
    if (!Undeciphered(problems).empty()) {
        std::fflush(stdout);
        Complain("the Password field of " + PrintableField(user->id) +
                 " does not decipher into a PasswordText, so its level and dates are unknown");
        // Advice on the key phrase is about the whole file, read for it only now: a phrase
        // that fits this record alone would make every other one unreadable.
        const auto records = ReadAllRecords(module);
        if (!records) {
            return ExitCodeOf(records.error());
        }
        const auto advice = KeyPhraseAdvice(records.value(), FindProblems(records.value(), module.settings.KeyPhrase),
                                            module.settings.KeyPhrase, file);
        std::fprintf(stderr, "%s",
                     !advice.empty() ? advice.c_str()
                                     : "Most records decipher with the current key phrase, so it stays: this record "
                                       "was written with another one. \"tallowick-admin add --yes\" rewrites it "
                                       "whole.\n");
        return kRefused;
    }
    const PasswordFields fields = DecipherPasswordFields(module.settings.KeyPhrase, record.cipher).value();
    Line("Level", IsOfferedLevel(fields.level) ? kLevelItems[fields.level[0] - '1']
                                               : "\"" + PrintableField(fields.level) + "\" (not 1 to 5)");
    Line("Last password change", DateLine(fields.lastChange));
    Line("Password expires", DateLine(fields.expires));
    // As the login counts: calendar days to the expiry's date; at none left it asks for a new password.
    if (const auto expires = ReadLocalDateTimeText(fields.expires)) {
        const auto days = CalendarDaysFromTo(LocalNowInWholeSeconds(), *expires);
        Line("Days until the password expires",
             days <= 0 ? "0 (expired: the next login asks for a new password)" : std::to_string(days));
    } else {
        Line("Days until the password expires", "0 (expired: the next login asks for a new password)");
    }
    return kDone;
}

} // namespace

ExitCode RunShow(const Arguments& arguments) {
    ConsoleWindowing windowing;
    return RunOnTarget(arguments, windowing, [&](AccessModule& module) { return ShowUser(arguments, module); });
}

} // namespace tallowick::admin
