// The program's settings (KeyPhrase, SupportPhone, Store, StorePasswordFile), read from
// "tallowick.ini" beside the program.
#pragma once

#include "text/Outcome.h"

#include <filesystem>
#include <string>

namespace tallowick {

inline constexpr const char* kSettingsFileName = "tallowick.ini";
inline constexpr const char* kDefaultKeyPhrase = "Mariners Lantern";
// A placeholder from the range reserved for fiction; each office sets its own.
inline constexpr const char* kDefaultSupportPhone = "555-0100";

// "postgresql:" followed by a libpq connection string selects the server store; empty keeps
// the user file beside the program.
inline constexpr const char* kPostgresStorePrefix = "postgresql:";

struct Settings {
    Text KeyPhrase = kDefaultKeyPhrase;
    Text SupportPhone = kDefaultSupportPhone;
    Text Store;
    // The file holding the password for the server that Store names (store/ServerPasswordFile.h),
    // an absolute path in the file system's own UTF-8; empty lets libpq find the credentials.
    std::filesystem::path StorePasswordFile;

    bool UsesServer() const { return !Store.empty(); }
    std::string ServerConnection() const { return Store.substr(std::string(kPostgresStorePrefix).size()); }
};

// Lines "Key=Value" (UTF-8) ending in LF, CR LF or CR, before any section header or under
// [Tallowick]; ";" and "#" start comments, blanks around the value are dropped unless it is in
// double quotes. A missing file gives the defaults; an unreadable one, a key other than the
// four, a key set twice or under another section, a line that is no setting, a NUL byte, an
// empty KeyPhrase, a character outside the code page, or a StorePasswordFile that is not an
// absolute path or holds a control character is an error whose description names the line and
// says what to mend.
// An unreadable file's error names the file the links lead to, the link, and why: for a
// permission, the folder or file that refuses it and who may use it.
Outcome<Settings> LoadSettings(const std::filesystem::path& file);

// The file the settings are read from: the path itself, or where its links lead (the package
// links tallowick.ini beside the program to its conffile in /etc/tallowick).
std::filesystem::path SettingsTarget(const std::filesystem::path& settings);

// The content of a settings file (UTF-8) with every KeyPhrase line set to keyPhrase, or one
// such line added where it is read (under a new [Tallowick] when the file ends under another
// section); everything else, line ends included, stays as it was.
std::string SettingsWithKeyPhrase(const std::string& content, const Text& keyPhrase);

} // namespace tallowick
