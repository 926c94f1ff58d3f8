// Length and separator rules for users.
#include "records/NewUserRules.h"

#include "text/CodePage.h"

#include <algorithm>
#include <string>

namespace tallowick {
namespace {

RuleBreak LimitBreak(UserField field, const char* prefix, int limit, const char* title) {
    // The parentheses make a string first, since two C strings cannot be added. A limit of 3 after
    // "minimum is " gives "minimum is  3 characters.".
    return {field, prefix + (" " + std::to_string(limit)) + " characters.", title};
}

} // namespace

// Returns at the first broken limit, so a user who breaks several hears of one at a time. The
// limits themselves pass: a password of 6 or of 15 characters is accepted. A name has no minimum
// here, so an empty one passes.
std::optional<RuleBreak> CheckLengths(const Text& name, const Text& id, const Text& password) {
    if (name.size() > kMaxNameLength) {
        return LimitBreak(UserField::Name, "User Name too long - maximum is ", kMaxNameLength, "User Name");
    }
    if (id.size() < kMinIDLength) {
        return LimitBreak(UserField::ID, "User ID too short - minimum is ", kMinIDLength, "User ID");
    }
    if (id.size() > kMaxIDLength) {
        return LimitBreak(UserField::ID, "User ID too long - maximum is ", kMaxIDLength, "User ID");
    }
    if (password.size() < kMinPasswordLength) {
        return LimitBreak(UserField::Password, "Password too short - minimum is ", kMinPasswordLength, "Password");
    }
    if (password.size() > kMaxPasswordLength) {
        return LimitBreak(UserField::Password, "Password too long - maximum is ", kMaxPasswordLength, "Password");
    }
    return std::nullopt;
}

std::optional<RuleBreak> CheckSeparator(const Text& password, const Text& levelText) {
    if (password.find('|') != Text::npos) {
        return RuleBreak{UserField::Password, kBarInPasswordMessage, "Password"};
    }
    // An empty level passes, and a bar further on in the level is not looked for.
    if (!levelText.empty() && levelText[0] == '|') {
        return RuleBreak{UserField::Level, kBarInLevelMessage, "Level"};
    }
    return std::nullopt;
}

// One such character anywhere is enough; an empty text has none.
bool HasControlCharacter(const Text& text) {
    return std::any_of(text.begin(), text.end(), codepage::IsControl);
}

// The name is tested first, so when both texts hold one the break names the User Name field.
std::optional<RuleBreak> CheckControlCharacters(const Text& name, const Text& id) {
    if (HasControlCharacter(name)) {
        return RuleBreak{UserField::Name, kControlInNameMessage, "User Name"};
    }
    if (HasControlCharacter(id)) {
        return RuleBreak{UserField::ID, kControlInIDMessage, "User ID"};
    }
    return std::nullopt;
}

} // namespace tallowick
