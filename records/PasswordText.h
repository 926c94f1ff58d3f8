// The PasswordText, "PASSWORD|LEVEL|LAST CHANGE|EXPIRES", that the record cipher hides in the
// Password field: how it is built, and the splits its readers make. "|" has no escape, so
// each reader splits at bars in its own way, and the ways differ on a damaged text.
#pragma once

#include "text/Outcome.h"

#include <ctime>
#include <functional>

namespace tallowick {

Text JoinPasswordText(const Text& password, const Text& level, const Text& lastChange, const Text& expires);

inline constexpr int kPasswordLifetimeDays = 90;

// The PasswordText of a new password at the moment `now`, its dates written from the C
// library's local time in the form DateTimeText writes (records/NewPasswordText.h has the one
// from Qt's clock): for the keeper, which links no Qt.
Text NewPasswordTextAt(const Text& password, const Text& level, std::time_t now);

// The four fields as ReadUser takes them, step by step with 16-bit positions: the password up
// to the first bar, one character of level after it, the last change up to the third bar, the
// expiry after it. A step that fails goes to `report` and leaves its field as it was; the
// next step still runs.
struct PasswordParts {
    Text password;
    Text level;
    Text lastChange;
    Text expires;
};
void SplitForCurrentUser(const Text& passwordText, PasswordParts& parts,
                         const std::function<void(const Error&)>& report);

// The fields of a PasswordText as the details box shows them. A damaged text with fewer than
// three bars gives what can be split and empty texts for the rest; the part before the first
// bar, the password, is never taken.
struct PasswordDetails {
    Text level;
    Text lastChange;
    Text expires;
};
PasswordDetails SplitPasswordDetails(const Text& passwordText);

// The fields of a deciphered PasswordText after the password, which is never handed out, and
// the number of bars, for the tool's checks.
struct PasswordFields {
    int bars = 0;
    Text level;
    Text lastChange;
    Text expires;
};
// Splits at the first three bars, as ReadUser does; missing fields stay empty.
PasswordFields SplitPasswordText(const Text& plain);

// A record's Password field deciphered with the key phrase and split so: the one way the tool
// reads a stored PasswordText. The deciphered text, password and all, is wiped before the call
// returns; a field that does not decipher gives the cipher's error.
Outcome<PasswordFields> DecipherPasswordFields(const Text& keyPhrase, const Text& cipher);
// The same, handing the deciphered text to `plain` for a caller that enciphers it anew and
// wipes it after.
Outcome<PasswordFields> DecipherPasswordFields(const Text& keyPhrase, const Text& cipher, Text& plain);

} // namespace tallowick
