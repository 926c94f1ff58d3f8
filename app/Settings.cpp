// Reading "tallowick.ini".
#include "app/Settings.h"

#include "app/AccountNames.h"
#include "store/ConnectionInfo.h"
#include "store/SqliteStore.h"
#include "text/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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

constexpr const char* kKnownKeys[] = {"KeyPhrase", "SupportPhone", "Store", "StorePasswordFile"};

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

// One line of the file and the break that ends it: CR LF, LF, or a lone CR as old Mac editors
// write, so that no line end hides a setting inside another line.
struct SettingsLine {
    std::string text;
    std::string end;
};

std::vector<SettingsLine> SplitLines(const std::string& content) {
    std::vector<SettingsLine> lines;
    std::size_t at = 0;
    while (at < content.size()) {
        const auto end = content.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back({content.substr(at), ""});
            break;
        }
        const std::size_t breakLength = content.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({content.substr(at, end - at), content.substr(end, breakLength)});
        at = end + breakLength;
    }
    return lines;
}

// What a line holds, read the same way by LoadSettings and SettingsWithKeyPhrase.
struct ReadLine {
    enum class Kind { Nothing, Header, Setting, Malformed } kind = Kind::Nothing;
    std::string key;     // of a setting
    std::string value;   // of a setting, trimmed, before quotes are removed
    std::string section; // of a header
};

ReadLine ReadSettingsLine(std::string line, bool first) {
    // Editors on Windows often start a UTF-8 file with a byte order mark.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) {
        line.erase(0, 3);
    }
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        return {};
    }
    if (line[0] == '[') {
        const auto close = line.find(']');
        const std::string rest = close == std::string::npos ? std::string() : Trim(line.substr(close + 1));
        if (close == std::string::npos || !(rest.empty() || rest[0] == ';' || rest[0] == '#')) {
            return {ReadLine::Kind::Malformed, {}, {}, {}};
        }
        return {ReadLine::Kind::Header, {}, {}, Trim(line.substr(1, close - 1))};
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
        return {ReadLine::Kind::Malformed, {}, {}, {}};
    }
    return {ReadLine::Kind::Setting, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), {}};
}

// Keys before any header count as the program's own, as files without one have always been read.
constexpr const char* kSection = "Tallowick";

Error LineError(int number, const std::string& what) {
    return Error{kSettingsError, "Line " + std::to_string(number) + " of " + kSettingsFileName + what};
}

// Who may do what the mode's group or owner bit allows, for a box read by somebody who is neither.
std::string WhoMay(const std::filesystem::path& path, mode_t groupBit, const std::string& what) {
    struct stat state {};
    if (::stat(path.c_str(), &state) != 0) {
        return {};
    }
    if (state.st_uid == ::geteuid()) {
        return ", even for its owner";
    }
    if ((state.st_mode & groupBit) != 0) {
        return ", only members of the group " + GroupName(state.st_gid) + " may " + what;
    }
    return ", only the user " + UserName(state.st_uid) + " may " + what;
}

// After the system refused with EACCES: the first folder on the way that may not be entered,
// or else the file itself, and who may.
std::string PermissionDenied(const std::filesystem::path& real) {
    std::filesystem::path folder;
    for (const auto& part : real.parent_path()) {
        folder /= part;
        if (::access(folder.c_str(), X_OK) != 0 && errno == EACCES) {
            return "permission denied" + WhoMay(folder, S_IXGRP, "enter the folder " + folder.string());
        }
    }
    return "permission denied" + WhoMay(real, S_IRGRP, "read it");
}

// "The settings file REAL (linked from LINK) cannot be read: WHY."
Error Unreadable(const std::filesystem::path& file, int error) {
    std::error_code ec;
    const auto real = std::filesystem::absolute(SettingsTarget(file), ec).lexically_normal();
    std::string why;
    if (error == EACCES) {
        why = PermissionDenied(real);
    } else if (error == EISDIR) {
        why = "it is a folder";
    } else if (error == EINVAL) {
        why = "it is not a file";
    } else {
        why = std::generic_category().message(error);
        if (why.size() > 1 && std::islower(static_cast<unsigned char>(why[1]))) {
            why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        }
    }
    const std::string shown =
        std::filesystem::is_symlink(file, ec) ? real.string() + " (linked from " + file.string() + ")" : file.string();
    return Error{kSettingsError, "The settings file " + codepage::FromUtf8Lossy(shown) +
                                     " cannot be read: " + codepage::FromUtf8Lossy(why) + "."};
}

// The file's bytes into content; 0, or the errno of the call that failed.
int ReadWhole(const std::filesystem::path& file, std::string& content) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(descriptor);
            return error;
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return 0;
}

// The file's bytes; nothing when there is no file, which leaves every setting at its default.
Outcome<std::optional<std::string>> ReadSettingsFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::optional<std::string>();
    }
    // A folder on the way that may not be entered must not pass for a missing file: the
    // defaults it would give write users that only the well-known phrase reads.
    if (ec) {
        return Unreadable(file, ec.value());
    }
    // A folder of that name opens as a stream that reads nothing; it must not pass for an empty file.
    if (status.type() != std::filesystem::file_type::regular) {
        return Unreadable(file, status.type() == std::filesystem::file_type::directory ? EISDIR : EINVAL);
    }
    std::string content;
    if (const int error = ReadWhole(file, content); error != 0) {
        return Unreadable(file, error);
    }
    return std::optional<std::string>(std::move(content));
}

// StorePasswordFile's value: empty for none, else an absolute path. A path relative to wherever
// the program was started from, or one a control character hides part of, would name a file
// nobody meant.
Status TakePasswordFile(const Text& text, const std::string& utf8, int number, Settings& settings) {
    if (text.empty()) {
        settings.StorePasswordFile.clear();
        return {};
    }
    if (std::any_of(text.begin(), text.end(), codepage::IsControl)) {
        return LineError(number, ": \"StorePasswordFile\" holds a control character, which no path here may hold; "
                                 "remove it.");
    }
    const std::filesystem::path path(utf8);
    if (!path.is_absolute()) {
        return LineError(number, ": \"StorePasswordFile\" must be an absolute path, from /, such as "
                                 "/etc/tallowick/server-password.");
    }
    settings.StorePasswordFile = path;
    return {};
}

// A known key's value, as written on line `number`, into settings.
Status TakeValue(const std::string& key, std::string value, int number, Settings& settings) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    if (!IsUtf8(value)) {
        return LineError(number, " is not UTF-8 text; save it as UTF-8.");
    }
    auto text = codepage::FromUtf8(value);
    if (!text) {
        return LineError(number, " holds a character outside the Windows-1252 code page.");
    }
    if (key == "KeyPhrase") {
        settings.KeyPhrase = *text;
    } else if (key == "SupportPhone") {
        settings.SupportPhone = *text;
    } else if (key == "Store") {
        settings.Store = *text;
    } else if (key == "StorePasswordFile") {
        return TakePasswordFile(*text, value, number, settings);
    }
    return {};
}

// Every line of the file in turn; the first that is not a known setting in its place stops the reading.
Status ReadSettingsLines(const std::string& content, Settings& settings) {
    const auto lines = SplitLines(content);
    std::string section = kSection;
    std::set<std::string> seen;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int number = static_cast<int>(index) + 1;
        // A NUL would end the phrase wherever it is passed as a C string, and no editor shows it.
        if (lines[index].text.find('\0') != std::string::npos) {
            return LineError(number, " holds a NUL byte, which no setting may hold; remove it.");
        }
        const ReadLine read = ReadSettingsLine(lines[index].text, index == 0);
        if (read.kind == ReadLine::Kind::Nothing) {
            continue;
        }
        if (read.kind == ReadLine::Kind::Header) {
            section = read.section;
            continue;
        }
        // A misspelt key must not pass for a missing one: the default KeyPhrase it leaves in
        // place would write users that only the well-known phrase reads.
        if (read.kind == ReadLine::Kind::Malformed) {
            return LineError(number, " is not a setting Key=Value, a comment or a section header. " + KnownKeys());
        }
        const std::string& key = read.key;
        if (!IsKnownKey(key)) {
            return LineError(number, ": \"" + codepage::FromUtf8Lossy(key) + "\" is not a known key. " + KnownKeys());
        }
        if (section != kSection) {
            return LineError(number, ": \"" + key + "\" is under the section [" + codepage::FromUtf8Lossy(section) +
                                         "]; the settings belong under [" + kSection + "] or before any section.");
        }
        // Which of two values a person meant is not for the program to guess.
        if (!seen.insert(key).second) {
            return LineError(number, ": \"" + key + "\" is set a second time; keep one of the lines.");
        }
        if (Status taken = TakeValue(key, read.value, number, settings); !taken) {
            return taken;
        }
    }
    return {};
}

// What the settings must be together, once every line is read.
Status CheckSettings(const Settings& settings) {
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
    return {};
}

} // namespace

Outcome<Settings> LoadSettings(const std::filesystem::path& file) {
    Settings settings;
    auto content = ReadSettingsFile(file);
    if (!content) {
        return content.error();
    }
    if (!content.value()) {
        return settings;
    }
    if (Status lines = ReadSettingsLines(*content.value(), settings); !lines) {
        return lines.error();
    }
    if (Status checked = CheckSettings(settings); !checked) {
        return checked.error();
    }
    return settings;
}

std::filesystem::path SettingsTarget(const std::filesystem::path& settings) {
    std::filesystem::path at = settings;
    std::error_code ec;
    // Bounded, as the system bounds it, so that a loop of links ends.
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(at, ec); ++hop) {
        at = LinkTarget(at);
    }
    return at;
}

std::string SettingsWithKeyPhrase(const std::string& content, const Text& keyPhrase) {
    // Quoted, so blanks at either end stay part of the phrase.
    const std::string setting = "KeyPhrase=\"" + codepage::ToUtf8(keyPhrase) + "\"";
    std::string out;
    bool replaced = false;
    std::string section = kSection;
    std::string lineEnd = "\n";
    const auto lines = SplitLines(content);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto& [text, end] = lines[index];
        const ReadLine read = ReadSettingsLine(text, index == 0);
        if (!end.empty()) {
            lineEnd = end;
        }
        if (read.kind == ReadLine::Kind::Header) {
            section = read.section;
        }
        if (read.kind == ReadLine::Kind::Setting && read.key == "KeyPhrase") {
            out += (index == 0 && text.rfind("\xEF\xBB\xBF", 0) == 0 ? "\xEF\xBB\xBF" : "") + setting + end;
            replaced = true;
        } else {
            out += text + end;
        }
    }
    if (!replaced) {
        if (out.empty()) {
            out = std::string("[") + kSection + "]" + lineEnd;
        } else {
            if (lines.back().end.empty()) {
                out += lineEnd;
            }
            // A line added under another section would not be read.
            if (section != kSection) {
                out += std::string("[") + kSection + "]" + lineEnd;
            }
        }
        out += setting + lineEnd;
    }
    return out;
}

} // namespace tallowick
