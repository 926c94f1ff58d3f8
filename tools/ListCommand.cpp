// list: every user's ID, name, level, last change and expiry, for scripts.
#include "tools/Commands.h"

#include "records/LocalDateTime.h"
#include "records/PasswordText.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/PendingRekey.h"
#include "tools/Printable.h"
#include "tools/RecordCheck.h"
#include "tools/UserFile.h"

#include <cstdio>
#include <filesystem>

namespace tallowick::admin {
namespace {

// The exact text for scripts; what Printable escapes as \uXXXX, so the JSON that reaches a
// terminal cannot drive it either, and means the same characters to a JSON reader.
std::string JsonString(const Text& text) {
    std::string out = "\"";
    Text run;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += codepage::ToUtf8(run) + '\\' + c;
            run.clear();
        } else if (IsEscapedCode(c)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned>(codepage::ToUnicode(static_cast<unsigned char>(c))));
            out += codepage::ToUtf8(run) + escaped;
            run.clear();
        } else {
            run += c;
        }
    }
    return out + codepage::ToUtf8(run) + "\"";
}

// The date-time text in ISO 8601 where it reads back (the earliest reading, which is the one
// that counts), for scripts that cannot read the stored forms; JSON null where it does not.
// Then whether the text can mean several date-times.
std::string JsonIsoDate(const Text& text, const char* name) {
    const LocalDateTimeReading reading = ReadLocalDateTime(text);
    const std::string iso = reading.readable() ? "\"" + IsoDateTimeText(*reading.earliest()) + "\"" : "null";
    return std::string("\"") + name + "ISO\":" + iso + ",\"" + name +
           "Ambiguous\":" + (reading.ambiguous() ? "true" : "false");
}

ExitCode ListUsers(const Arguments& arguments, AccessModule& module) {
    const auto file = UserFileOf(arguments);
    // Otherwise each record is listed as it is read, so that a million users are never held at once.
    if (const auto stop = StopForPendingRekey(module, file)) {
        return *stop;
    }
    // A record that does not decipher shows no fields from its Password: what a wrong phrase
    // gives would pass for a level and dates.
    std::vector<RecordProblem> problems;
    std::size_t listed = 0;
    const bool json = arguments.Has("--json");
    if (json) {
        std::printf("[");
    }
    bool first = true;
    const auto list = [&](StoredRecord&& record) {
        ++listed;
        const auto read = DecipherPasswordFields(module.settings.KeyPhrase, record.cipher);
        auto problem = UndecipheredProblem(record, read);
        const bool deciphers = !problem;
        PasswordFields fields;
        if (deciphers) {
            fields = read.value();
        } else {
            problems.push_back(std::move(*problem));
        }
        // Put together and written at once: printf's parsing of the format took a sixth of the time.
        std::string line;
        if (json) {
            line = std::string(first ? "" : ",") + "\n{\"id\":" + JsonString(record.id) +
                   ",\"name\":" + JsonString(record.name) + ",\"level\":" + JsonString(fields.level) +
                   ",\"lastChange\":" + JsonString(fields.lastChange) + ",\"expires\":" + JsonString(fields.expires) +
                   "," + JsonIsoDate(fields.lastChange, "lastChange") + "," + JsonIsoDate(fields.expires, "expires") +
                   ",\"deciphers\":" + (deciphers ? "true" : "false") + "}";
        } else {
            line = PrintableField(record.id) + "\t" + PrintableField(record.name) + "\t" +
                   PrintableField(fields.level) + "\t" + PrintableField(fields.lastChange) + "\t" +
                   PrintableField(fields.expires) + "\n";
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        first = false;
    };
    if (auto walked = WalkStoredRecords(*module.UserRecords, list); !walked) {
        std::fflush(stdout);
        Complain("the records cannot be read: " + codepage::ToUtf8(walked.error().description));
        return kStoreFailed;
    }
    if (json) {
        std::printf("%s]\n", first ? "" : "\n");
    }
    if (problems.empty()) {
        return kDone;
    }
    std::fflush(stdout);
    for (const RecordProblem& problem : problems) {
        std::fprintf(stderr, "%s\n", ProblemLine(problem).c_str());
    }
    // The advice weighs the records against the default phrase, so it reads them again, only
    // when it has something to say.
    if (MostDoNotDecipher(problems, listed)) {
        const auto records = ReadAllRecords(module);
        if (!records) {
            return ExitCodeOf(records.error());
        }
        std::fprintf(stderr, "%s", KeyPhraseAdvice(records.value(), problems, module.settings.KeyPhrase, file).c_str());
    }
    return kRefused;
}

} // namespace

ExitCode RunList(const Arguments& arguments) {
    ConsoleWindowing windowing;
    return RunOnePassOnTarget(arguments, windowing, [&](AccessModule& module) { return ListUsers(arguments, module); });
}

} // namespace tallowick::admin
