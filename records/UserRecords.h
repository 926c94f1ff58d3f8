// ReadUser, WriteUser and DeleteUser: the only code that reads or changes user records (see
// below for import and rekey). Each is two halves: its steps, which work on the record set
// and answer what happened without any window, and its boxes, made from that answer
// (records/UserRecordBoxes.h). The procedures of the dialogs run both under the hourglass; a
// caller that presents the answer its own way runs the steps alone.
//
// Besides these, tallowick-admin import and rekey write Password fields straight into the
// record set. Import copies each legacy cipher text as it is: the file was enciphered with the
// same key phrase, so deciphering and enciphering again would only draw new pads. Rekey
// enciphers every record anew under the new phrase. Both check first that every record
// deciphers whole.
#pragma once

#include "app/AccessModule.h"

#include <vector>

namespace tallowick {

// The cases of a lookup, as the steps meet them. A failing step does not end the lookup (the
// next step still runs), so a failure outranks the path it took: a store that failed is named
// before a record that does not read back, since advice to rewrite a healthy record would
// only do harm.
enum class ReadCase {
    Found,          // a record with the ID, read and split without a failure
    EmptyTable,     // the table holds no records
    NoSuchID,       // no record has the ID
    StoreFailed,    // a step of the store failed
    DoesNotReadBack // the record was read, but it does not decipher or split
};

struct ReadAnswer {
    ReadCase met = ReadCase::Found;
    // Every failing step's error in the order of the steps: one read-error box each.
    std::vector<Error> errors;

    bool found() const { return met == ReadCase::Found; }
    explicit operator bool() const { return found(); }
};

enum class WriteCase {
    Stored,
    NoLongerExists, // an edit of an ID that no record holds any more: nothing was written
    Failed          // a step failed: error says why; the rest of the write did not run
};

struct WriteAnswer {
    WriteCase met = WriteCase::Stored;
    Error error; // when Failed

    bool stored() const { return met == WriteCase::Stored; }
};

enum class DeleteCase {
    Deleted,
    NoLongerExists, // no record has the ID: nothing happened
    Failed          // a step failed: error says why; the record stays
};

struct DeleteAnswer {
    DeleteCase met = DeleteCase::Deleted;
    Error error; // when Failed

    bool deleted() const { return met == DeleteCase::Deleted; }
};

// The steps alone: no pointer, no beep, no box.

// Current-user mode (ForCurrentUser true) looks up state.CurrentUserID and fills the state;
// info mode looks up the ID in UserInfo and hands back its deciphered PasswordText, or "|||".
// The "~" of an empty table goes into the state in either mode.
ReadAnswer ReadUserSteps(RecordSet& records, const Text& keyPhrase, CurrentUserState& state, bool ForCurrentUser,
                         Text& UserInfo);

// Adds a record (IsNewUser) or rewrites the name and Password of the record with that ID.
// RecordText is replaced by its enciphered form before the store is touched.
WriteAnswer WriteUserSteps(RecordSet& records, const Text& keyPhrase, bool IsNewUser, const Text& userID,
                           const Text& userName, Text& RecordText);

DeleteAnswer DeleteUserSteps(RecordSet& records, const Text& userID);

// The procedures as the dialogs call them: the hourglass while they run, their steps on the
// module's record set and state (or in the keeper, when the program talks to one), then their
// boxes, whose texts and order are the dialogs'.
// The dialogs go on the same way whatever the answer; the tool decides from it.
ReadAnswer ReadUser(AccessModule& module, const bool& ForCurrentUser, Text& UserInfo);
// The login's form: in current-user mode with the password as typed, which a keeper compares
// (records/UserRecordAccess.h); the own record set fills the stored one as the form above does.
ReadAnswer ReadUser(AccessModule& module, const bool& ForCurrentUser, Text& UserInfo, const Text& typedPassword);
WriteAnswer WriteUser(AccessModule& module, const bool& IsNewUser, const Text& userID, const Text& userName,
                      Text& RecordText);
DeleteAnswer DeleteUser(AccessModule& module, const Text& userID);

// The program's own number for a PasswordText the record cipher would not give back. SQLite's
// codes never take it: their low byte is always 0 to 28, 100 or 101, and 3001's is 185.
inline constexpr long kCipherCannotCarry = 3001;

// The values ReadUser leaves to mark an empty table or an absent ID.
inline constexpr const char* kEmptyTableMark = "~";
inline const Text kAbsentIDMark = Text(1, static_cast<char>(177));
inline constexpr const char* kAbsentInfoMark = "|||";

} // namespace tallowick
