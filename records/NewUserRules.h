// The rules a new or edited user must pass, shared by the new-user dialog and the
// command-line tool so that neither can store what the other would refuse.
#pragma once

#include "text/Outcome.h"

#include <optional>

namespace tallowick {

enum class UserField { Name, ID, Level, Password };

struct RuleBreak {
    UserField field;
    Text message;
    Text title;
};

inline constexpr int kMaxNameLength = 50;
inline constexpr int kMinIDLength = 3;
inline constexpr int kMaxIDLength = 25;
inline constexpr int kMinPasswordLength = 6;
inline constexpr int kMaxPasswordLength = 15;

// The length limits in the order they are tested, with the dialog's own messages (the limit
// has a leading blank, hence two blanks after "is").
std::optional<RuleBreak> CheckLengths(const Text& name, const Text& id, const Text& password);

// "|" separates the fields of a PasswordText and has no escape: a password holding it, or a
// level beginning with it, would read back shifted. The messages are short enough for the
// narrowest message line, that of the change-password dialog.
std::optional<RuleBreak> CheckSeparator(const Text& password, const Text& levelText);
inline constexpr const char* kBarInPasswordMessage = "No \"|\" in a password.";
inline constexpr const char* kBarInLevelMessage = "No \"|\" to begin a level.";

// Control characters have no place in an ID or a name: a NUL cuts the text short wherever it
// is passed as a C string, an escape sequence would reach every terminal that lists the users,
// and DEL or a C1 code (CSI among them) is as invisible and as active. The code page's own
// characters in 0x80-0x9F, the euro sign among them, are letters like any.
bool HasControlCharacter(const Text& text);
std::optional<RuleBreak> CheckControlCharacters(const Text& name, const Text& id);
inline constexpr const char* kControlInNameMessage = "A user name cannot contain control characters.";
inline constexpr const char* kControlInIDMessage = "A user ID cannot contain control characters.";

} // namespace tallowick
