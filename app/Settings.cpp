// Reading "tallowick.ini".
#include "app/Settings.h"

#include "store/CodePage.h"

#include <fstream>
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

} // namespace

Outcome<Settings> LoadSettings(const std::filesystem::path& file) {
    Settings settings;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return settings;
    }
    std::ifstream in(file);
    if (!in) {
        return Error{kSettingsError, "The settings file " + codepage::FromUtf8Lossy(file.string()) +
                                         " cannot be read."};
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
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
        }
    }
    if (settings.KeyPhrase.empty()) {
        return Error{kSettingsError, std::string("The setting KeyPhrase in ") + kSettingsFileName +
                                         " is empty. The user file can only be read with the key phrase "
                                         "that wrote it; set it, or remove the line to use the default."};
    }
    return settings;
}

} // namespace tallowick
