// list: every user's ID, name, level, last change and expiry, for scripts.
#include "tools/Commands.h"

#include "records/CryptText.h"
#include "records/PasswordText.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/Printable.h"
#include "tools/RecordCheck.h"
#include "tools/UserFile.h"

#include <cstdio>

namespace tallowick::admin {
namespace {

// Tab, line breaks and the backslash as \t, \n, \r and \\, so each user stays one line of
// tab-separated fields; any other control character as \xHH.
std::string TabField(const Text& text) {
    std::string out;
    Text run;
    const auto escape = [&](const std::string& escaped) {
        out += codepage::ToUtf8(run) + escaped;
        run.clear();
    };
    for (const char c : text) {
        switch (c) {
        case '\t':
            escape("\\t");
            break;
        case '\n':
            escape("\\n");
            break;
        case '\r':
            escape("\\r");
            break;
        case '\\':
            escape("\\\\");
            break;
        default:
            if (IsControlCode(c)) {
                escape(Escaped(c));
            } else {
                run += c;
            }
        }
    }
    return out + codepage::ToUtf8(run);
}

std::string JsonString(const Text& text) {
    std::string out = "\"";
    for (const char c : codepage::ToUtf8(text)) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (code < 0x20 || code == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int ListUsers(const Arguments& arguments, AccessModule& module) {
    auto records = ReadStoredRecords(*module.UserRecords);
    if (!records) {
        Complain("the records cannot be read: " + codepage::ToUtf8(records.error().description));
        return kStoreFailed;
    }
    const bool json = arguments.Has("--json");
    if (json) {
        std::printf("[");
    }
    bool first = true;
    for (const StoredRecord& record : records.value()) {
        auto plain = CryptText("D", module.settings.KeyPhrase, record.cipher);
        const PasswordFields fields = plain ? SplitPasswordText(plain.value()) : PasswordFields{};
        if (json) {
            std::printf("%s\n{\"id\":%s,\"name\":%s,\"level\":%s,\"lastChange\":%s,\"expires\":%s}", first ? "" : ",",
                        JsonString(record.id).c_str(), JsonString(record.name).c_str(),
                        JsonString(fields.level).c_str(), JsonString(fields.lastChange).c_str(),
                        JsonString(fields.expires).c_str());
        } else {
            std::printf("%s\t%s\t%s\t%s\t%s\n", TabField(record.id).c_str(), TabField(record.name).c_str(),
                        TabField(fields.level).c_str(), TabField(fields.lastChange).c_str(),
                        TabField(fields.expires).c_str());
        }
        first = false;
    }
    if (json) {
        std::printf("%s]\n", first ? "" : "\n");
    }
    return kDone;
}

} // namespace

int RunList(const Arguments& arguments) {
    ConsoleWindowing windowing;
    return RunOnTarget(arguments, windowing, [&](AccessModule& module) { return ListUsers(arguments, module); });
}

} // namespace tallowick::admin
