// The steps of the user-record procedures on this process's own record set.
#include "records/UserRecordAccess.h"

namespace tallowick {

ReadAnswer OwnRecordAccess::ReadForLogin(CurrentUserState& state, const Text& /*typedPassword*/) {
    return ReadUserSteps(records_, keyPhrase_, state, true, state.CurrentUserID);
}

ReadAnswer OwnRecordAccess::ReadInfo(CurrentUserState& state, Text& UserInfo) {
    return ReadUserSteps(records_, keyPhrase_, state, false, UserInfo);
}

WriteAnswer OwnRecordAccess::Write(const CurrentUserState& /*state*/, bool IsNewUser, const Text& userID,
                                   const Text& userName, Text& RecordText) {
    return WriteUserSteps(records_, keyPhrase_, IsNewUser, userID, userName, RecordText);
}

DeleteAnswer OwnRecordAccess::Delete(const Text& userID) {
    return DeleteUserSteps(records_, userID);
}

Outcome<bool> OwnRecordAccess::Holds(const Text& userID) {
    if (const Status found = records_.FindFirst(userID); !found) {
        return found.error();
    }
    return !records_.NoMatch();
}

std::optional<Error> OwnRecordAccess::ListUsers(const std::function<void(long)>& expected, const LineSink& line) {
    // One read transaction for the whole walk lets the store read it as one stream; it ends
    // before the caller shows anything, so that no lock is held while the user reads it.
    (void)records_.BeginReads();
    const auto fail = [&](const Error& error) {
        records_.EndReads();
        return std::optional<Error>(error);
    };
    // The count only sizes the lines; a count that cannot be read costs growth, nothing else.
    if (auto count = records_.RecordCount(); count && count.value() > 0) {
        expected(count.value());
    }
    if (auto moved = records_.MoveFirst(); !moved) {
        return fail(moved.error());
    }
    while (!records_.Eof()) {
        auto id = records_.Fields("UserID");
        if (!id) {
            return fail(id.error());
        }
        auto name = records_.Fields("UserName");
        if (!name) {
            return fail(name.error());
        }
        line(id.value(), name.value());
        if (auto moved = records_.MoveNext(); !moved) {
            return fail(moved.error());
        }
    }
    records_.EndReads();
    return std::nullopt;
}

} // namespace tallowick
