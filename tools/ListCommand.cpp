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
#include <string_view>

namespace tallowick::admin {
namespace {

// The exact text for scripts; what Printable escapes as \uXXXX, so the JSON that reaches a
// terminal cannot drive it either, and means the same characters to a JSON reader.
void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            AppendUtf8(out, text.substr(start, i - start));
            out += '\\';
            out += c;
            start = i + 1;
        } else if (IsEscapedCode(c)) {
            AppendUtf8(out, text.substr(start, i - start));
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned>(codepage::ToUnicode(static_cast<unsigned char>(c))));
            out += escaped;
            start = i + 1;
        }
    }
    AppendUtf8(out, text.substr(start));
    out += '"';
}

// A member "NAME": followed by the text as a JSON string.
void AppendJsonMember(std::string& out, const char* name, std::string_view text) {
    out += '"';
    out += name;
    out += "\":";
    AppendJsonString(out, text);
}

// The date-time text in ISO 8601 where it reads back (the earliest reading, which is the one
// that counts), for scripts that cannot read the stored forms; JSON null where it does not.
// Then whether the text can mean several date-times.
void AppendJsonIsoDate(std::string& out, const Text& text, const char* name) {
    const LocalDateTimeReading reading = ReadLocalDateTime(text);
    out += '"';
    out += name;
    out += "ISO\":";
    if (reading.readable()) {
        out += '"';
        out += IsoDateTimeText(*reading.earliest());
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"";
    out += name;
    out += "Ambiguous\":";
    out += reading.ambiguous() ? "true" : "false";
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
            line.reserve(320);
            line += first ? "\n{" : ",\n{";
            AppendJsonMember(line, "id", record.id);
            line += ',';
            AppendJsonMember(line, "name", record.name);
            line += ',';
            AppendJsonMember(line, "level", fields.level);
            line += ',';
            AppendJsonMember(line, "lastChange", fields.lastChange);
            line += ',';
            AppendJsonMember(line, "expires", fields.expires);
            line += ',';
            AppendJsonIsoDate(line, fields.lastChange, "lastChange");
            line += ',';
            AppendJsonIsoDate(line, fields.expires, "expires");
            line += deciphers ? ",\"deciphers\":true}" : ",\"deciphers\":false}";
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
