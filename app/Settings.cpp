// Reading "tallowick.ini".
#include "app/Settings.h"

#include "store/PgStore.h"
#include "text/CodePage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tallowick {
namespace {

constexpr long kSettingsError = 75; // the legacy runtime's "Path/File access error"

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Well-formed UTF-8 sequences, so that a file saved in the code page itself is told apart
// from one holding a character the code page lacks.
bool IsUtf8(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x06 ? 2
                              : (lead >> 4) == 0x0E ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        for (size_t next = at + 1; next < at + length; ++next) {
            if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

constexpr const char* kKnownKeys[] = {"KeyPhrase", "SupportPhone", "Store"};

bool IsKnownKey(const std::string& key) {
    return std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) != std::end(kKnownKeys);
}

std::string KnownKeys() {
    std::string keys;
    for (const char* key : kKnownKeys) {
        keys += std::string(keys.empty() ? "" : ", ") + key;
    }
    return "The known keys are " + keys + ", spelt exactly so.";
}

// The key of a settings line, found as LoadSettings finds it; empty for blanks, comments,
// headers and lines without "=".
std::string KeyOf(std::string line, bool first) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) {
        line.erase(0, 3);
    }
    line = Trim(line);
    const auto equals = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[' || equals == std::string::npos) {
        return {};
    }
    return Trim(line.substr(0, equals));
}

} // namespace

Outcome<Settings> LoadSettings(const std::filesystem::path& file) {
    Settings settings;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return settings;
    }
    const Error unreadable{kSettingsError,
                           "The settings file " + codepage::FromUtf8Lossy(file.string()) + " cannot be read."};
    // A folder of that name opens as a stream that reads nothing; it must not pass for an empty file.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return unreadable;
    }
    std::ifstream in(file);
    if (!in) {
        return unreadable;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Editors on Windows often start a UTF-8 file with a byte order mark.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);
        }
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') {
            continue;
        }
        const auto equals = line.find('=');
        const std::string key = Trim(line.substr(0, equals));
        // A misspelt key must not pass for a missing one: the default KeyPhrase it leaves in
        // place would write users that only the well-known phrase reads.
        if (equals == std::string::npos) {
            return Error{kSettingsError, "Line " + std::to_string(number) + " of " + kSettingsFileName +
                                             " is not a setting Key=Value, a comment or a section header. " +
                                             KnownKeys()};
        }
        if (!IsKnownKey(key)) {
            return Error{kSettingsError, "Line " + std::to_string(number) + " of " + kSettingsFileName + ": \"" +
                                             codepage::FromUtf8Lossy(key) + "\" is not a known key. " + KnownKeys()};
        }
        std::string value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (!IsUtf8(value)) {
            return Error{kSettingsError, "Line " + std::to_string(number) + " of " + kSettingsFileName +
                                             " is not UTF-8 text; save it as UTF-8."};
        }
        auto text = codepage::FromUtf8(value);
        if (!text) {
            return Error{kSettingsError, "Line " + std::to_string(number) + " of " + kSettingsFileName +
                                             " holds a character outside the Windows-1252 code page."};
        }
        if (key == "KeyPhrase") {
            settings.KeyPhrase = *text;
        } else if (key == "SupportPhone") {
            settings.SupportPhone = *text;
        } else if (key == "Store") {
            settings.Store = *text;
        }
    }
    if (in.bad()) {
        return unreadable;
    }
    if (settings.KeyPhrase.empty()) {
        return Error{kSettingsError, std::string("The setting KeyPhrase in ") + kSettingsFileName +
                                         " is empty. The user file can only be read with the key phrase "
                                         "that wrote it; set it, or remove the line to use the default."};
    }
    if (settings.UsesServer()) {
        if (settings.Store.rfind(kPostgresStorePrefix, 0) != 0) {
            return Error{kSettingsError, std::string("The setting Store in ") + kSettingsFileName +
                                             " must be empty or begin with \"" + kPostgresStorePrefix + "\"."};
        }
        // The file is readable by every user of the workstation; libpq has safer places.
        if (ConnectionInfoHasPassword(settings.ServerConnection())) {
            return Error{kSettingsError, std::string("The setting Store in ") + kSettingsFileName +
                                             " holds a password. Keep credentials in ~/.pgpass or a service "
                                             "file instead."};
        }
    }
    return settings;
}

std::string SettingsWithKeyPhrase(const std::string& content, const Text& keyPhrase) {
    // Quoted, so blanks at either end stay part of the phrase.
    const std::string setting = "KeyPhrase=\"" + codepage::ToUtf8(keyPhrase) + "\"";
    std::string out;
    bool replaced = false;
    std::size_t at = 0;
    while (at < content.size()) {
        const auto end = content.find('\n', at);
        std::string line = content.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const bool crlf = !line.empty() && line.back() == '\r';
        if (KeyOf(line, at == 0) == "KeyPhrase") {
            line = (at == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0 ? "\xEF\xBB\xBF" : "") + setting + (crlf ? "\r" : "");
            replaced = true;
        }
        out += line;
        if (end == std::string::npos) {
            break;
        }
        out += '\n';
        at = end + 1;
    }
    if (!replaced) {
        if (out.empty()) {
            out = "[Tallowick]\n";
        } else if (out.back() != '\n') {
            out += '\n';
        }
        out += setting + "\n";
    }
    return out;
}

} // namespace tallowick
