// The program's two settings, read from "tallowick.ini" beside the program.
#pragma once

#include "store/Outcome.h"

#include <filesystem>

namespace tallowick {

inline constexpr const char* kSettingsFileName = "tallowick.ini";
inline constexpr const char* kDefaultKeyPhrase = "Mariners Lantern";
// A placeholder from the range reserved for fiction; each office sets its own.
inline constexpr const char* kDefaultSupportPhone = "555-0100";

struct Settings {
    Text KeyPhrase = kDefaultKeyPhrase;
    Text SupportPhone = kDefaultSupportPhone;
};

// Lines "Key=Value" (UTF-8), optionally under a [Tallowick] section; ";" and "#" start
// comments, blanks around the value are dropped unless it is in double quotes. A missing
// file gives the defaults; an unreadable one, an empty KeyPhrase or a character outside
// the code page is an error whose description says what to mend.
Outcome<Settings> LoadSettings(const std::filesystem::path& file);

} // namespace tallowick
