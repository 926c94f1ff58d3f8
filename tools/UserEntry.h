// A new user's entries, read from the terminal or standard input and held to the new-user
// dialog's rules, so the command line cannot store what the dialog would refuse.
#pragma once

#include "records/AccessLevel.h"
#include "records/NewUserRules.h"
#include "text/Outcome.h"
#include "tools/ExitCode.h"

#include <optional>
#include <string>

namespace tallowick::admin {

inline constexpr const char* kNameRequired = "User Name is required.";
inline constexpr const char* kIDRequired = "User ID is required.";
inline constexpr const char* kPasswordRequired = "Password is required.";
inline constexpr const char* kEntriesDiffer = "Sorry - entries do not match";
inline constexpr const char* kLevelRule = "The level must be one of 1 to 5.";

// The entries as typed, in the code page; not yet upper-cased. Both passwords are wiped when
// the entries go.
struct UserEntries {
    UserEntries() = default;
    UserEntries(const UserEntries&) = delete;
    UserEntries& operator=(const UserEntries&) = delete;
    UserEntries(UserEntries&&) = default;
    UserEntries& operator=(UserEntries&&) = default;
    ~UserEntries();

    Text name;
    Text id;
    Text level;
    Text password;
    Text again;
};

// The first rule the entries break, tested in the dialog's order: required fields, lengths,
// the separator, then the level; no level when it is not asked (init).
std::optional<RuleBreak> CheckNewUser(const Text& name, const Text& id, const std::optional<Text>& level,
                                      const Text& password);

// Only the password's rules, for a new password of an existing user.
std::optional<RuleBreak> CheckNewPassword(const Text& password);

// UTF-8 as typed to the code page; complains naming the field when a character is outside it.
std::optional<Text> EntryInCodePage(const std::string& utf8, const char* field);

enum class Ask { NameIDPassword, NameIDLevelPassword, PasswordOnly };

// Reads the entries that `ask` names and checks them, the two passwords against each other
// last. On a refusal it complains and stops with the exit code.
Step<UserEntries> ReadUserEntries(Ask ask);

} // namespace tallowick::admin
