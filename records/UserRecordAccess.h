// Where the steps of the user-record procedures run: on this process's own record set, or in
// the keeper, a process of its own that alone may open the users when this one may not. The
// procedures (records/UserRecords.h) run their steps through one of these and make their boxes
// from the answer, so both ways of working show the same boxes from the same code.
#pragma once

#include "records/UserRecords.h"

#include <functional>
#include <optional>

namespace tallowick {

class UserRecordAccess {
public:
    virtual ~UserRecordAccess() = default;

    // The login's lookup of state.CurrentUserID in current-user mode, with the password as
    // typed (upper-cased). The own record set fills the stored password into CurrentPassword and
    // leaves the comparison to the dialog; the keeper compares itself and answers with the
    // typed password there when it matched and an empty one when not, so the dialog's own
    // comparison decides alike.
    virtual ReadAnswer ReadForLogin(CurrentUserState& state, const Text& typedPassword) = 0;

    // Info mode: UserInfo holds the ID and receives the deciphered PasswordText, or "|||". The
    // keeper's answer has an empty password field: the details box never shows it.
    virtual ReadAnswer ReadInfo(CurrentUserState& state, Text& UserInfo) = 0;

    // Adds or rewrites a record; RecordText is the PasswordText in the clear and comes back as
    // what was stored (the cipher text on the own record set). The logged-in user's
    // CurrentPassword goes with it, since a user below the administrator's level may change
    // the own password only, which the keeper checks against the record.
    virtual WriteAnswer Write(const CurrentUserState& state, bool IsNewUser, const Text& userID, const Text& userName,
                              Text& RecordText) = 0;

    virtual DeleteAnswer Delete(const Text& userID) = 0;

    // Whether a record holds the ID: the new-user dialog's question before an add or an edit.
    virtual Outcome<bool> Holds(const Text& userID) = 0;

    // Every user's ID and name in the store's order, each handed to `line`; `expected` is told
    // the number of records first when it is known, to size what holds the lines. The first
    // failing step ends the walk with the lines handed so far and gives its error.
    using LineSink = std::function<void(const Text& userID, const Text& userName)>;
    virtual std::optional<Error> ListUsers(const std::function<void(long)>& expected, const LineSink& line) = 0;
};

// The steps on a record set of this process, with the settings' key phrase.
class OwnRecordAccess final : public UserRecordAccess {
public:
    OwnRecordAccess(RecordSet& records, const Text& keyPhrase) : records_(records), keyPhrase_(keyPhrase) {}

    ReadAnswer ReadForLogin(CurrentUserState& state, const Text& typedPassword) override;
    ReadAnswer ReadInfo(CurrentUserState& state, Text& UserInfo) override;
    WriteAnswer Write(const CurrentUserState& state, bool IsNewUser, const Text& userID, const Text& userName,
                      Text& RecordText) override;
    DeleteAnswer Delete(const Text& userID) override;
    Outcome<bool> Holds(const Text& userID) override;
    std::optional<Error> ListUsers(const std::function<void(long)>& expected, const LineSink& line) override;

private:
    RecordSet& records_;
    const Text& keyPhrase_;
};

// Runs `use` on the module's way to the records: the keeper's when the program talks to one,
// else the steps on the module's own record set.
template <typename Use> auto OnRecords(AccessModule& module, Use&& use) {
    if (module.RecordKeeper) {
        return use(*module.RecordKeeper);
    }
    OwnRecordAccess own(*module.UserRecords, module.settings.KeyPhrase);
    return use(static_cast<UserRecordAccess&>(own));
}

} // namespace tallowick
