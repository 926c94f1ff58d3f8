// ReadUser, WriteUser and DeleteUser: the only code that reads or changes user records. Each
// reports its own failures and successes in message boxes and keeps the hourglass up while
// it runs. Two exceptions write the record set directly. tallowick-admin import copies each
// legacy Password field as it is: the file was enciphered with the same key phrase, so the
// cipher text is already what WriteUser would store, and deciphering and enciphering it again
// would only draw new pads; it checks first that every record deciphers whole. tallowick-admin
// rekey enciphers every Password field anew under a new key phrase in one transaction and
// reads each back before the commit.
#pragma once

#include "app/AccessModule.h"

namespace tallowick {

// Current-user mode (ForCurrentUser true) looks up CurrentUserID and fills the current-user
// state; info mode looks up the ID in UserInfo and hands back its deciphered PasswordText,
// or "|||". True only when a record was found and no step failed.
bool ReadUser(AccessModule& module, const bool& ForCurrentUser, Text& UserInfo);

// Adds a record (IsNewUser) or rewrites the name and Password of the record with that ID.
// RecordText is replaced by its enciphered form before the store is touched.
void WriteUser(AccessModule& module, const bool& IsNewUser, const Text& userID, const Text& userName, Text& RecordText);

void DeleteUser(AccessModule& module, const Text& userID);

// The critical box of a failed read: "Read Error Occurred. " and the description, titled
// " Error No. " and the number; no beep. The dialogs that read the record set use it too.
void ShowReadError(Windowing& windowing, const Error& error);

// The program's own number for a PasswordText the record cipher would not give back. SQLite's
// codes never take it: their low byte is always 0 to 28, 100 or 101, and 3001's is 185.
inline constexpr long kCipherCannotCarry = 3001;

// The values ReadUser leaves to mark an empty table or an absent ID.
inline constexpr const char* kEmptyTableMark = "~";
inline const Text kAbsentIDMark = Text(1, static_cast<char>(177));
inline constexpr const char* kAbsentInfoMark = "|||";

} // namespace tallowick
