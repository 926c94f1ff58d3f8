// What a session may ask of the keeper, and how each request is answered.
#include "keeper/KeeperSession.h"

#include "keeper/LoginWait.h"
#include "records/AccessLevel.h"
#include "records/PasswordText.h"
#include "records/UserRecordAccess.h"
#include "text/SecretMemory.h"

#include <ctime>
#include <type_traits>

namespace tallowick::keeper {
namespace {

constexpr int kAdministrator = 5;
constexpr int kListsEveryUser = 4;
constexpr int kFailuresThatEnd = 3;

Message Refuse(long number, const char* description) {
    return ToMessage(Refusal{Error{number, description}});
}

Message LoginFirst() {
    return Refuse(kLoginFirst, "Log in first: nothing else is answered before a login.");
}

Message AdministratorsOnly() {
    return Refuse(kAdministratorsOnly, "Only an administrator (level 5) may do this.");
}

// What a lookup may tell a caller that has not proved the password: whether the ID was found,
// and the marks the steps leave, never the record's fields.
CurrentUserState Unproved(const CurrentUserState& state, ReadCase met) {
    CurrentUserState told;
    told.CurrentUserID = state.CurrentUserID;
    if (met == ReadCase::EmptyTable || met == ReadCase::NoSuchID) {
        told.CurrentPassword = state.CurrentPassword;
    }
    return told;
}

// The own record as the steps read it, for the comparison of a password.
ReadAnswer ReadOwnRecord(RecordSet& records, const Text& keyPhrase, const Text& userID, CurrentUserState& state) {
    state.CurrentUserID = userID;
    Text unused;
    return ReadUserSteps(records, keyPhrase, state, true, unused);
}

void WipeState(CurrentUserState& state) {
    Wipe(state.CurrentPassword);
}

} // namespace

bool KeeperSession::Answer(const Request& request, const std::function<bool(const Message&)>& send) {
    return std::visit(
        [&](const auto& asked) -> bool {
            using Asked = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<Asked, LoginRequest>) {
                return Login(asked, send);
            } else if (!loggedIn_) {
                send(LoginFirst());
                return true;
            } else if constexpr (std::is_same_v<Asked, InfoRequest>) {
                send(Info(asked));
            } else if constexpr (std::is_same_v<Asked, HoldsRequest>) {
                send(Holds(asked));
            } else if constexpr (std::is_same_v<Asked, WriteRequest>) {
                return Write(asked, send);
            } else if constexpr (std::is_same_v<Asked, DeleteRequest>) {
                send(Delete(asked));
            } else {
                static_assert(std::is_same_v<Asked, ListRequest>);
                List(send);
            }
            return true;
        },
        request);
}

bool KeeperSession::Administrator() const {
    return LevelValue(loggedInLevel_) == kAdministrator;
}

Outcome<LoginWait> KeeperSession::BeginWait() const {
    return LoginWait::Begin(rules_.loginWaitFile, rules_.failureDelay, kLoginWaitLockBound, rules_.loginWaitOrigin);
}

bool KeeperSession::CountFailure() {
    return ++failuresInARow_ < kFailuresThatEnd;
}

bool KeeperSession::Login(const LoginRequest& request, const std::function<bool(const Message&)>& send) {
    // A new login ends the one before it, whatever its outcome.
    loggedIn_ = false;
    loggedInID_.clear();
    loggedInLevel_.clear();
    loggedInName_.clear();

    auto wait = BeginWait();
    if (!wait) {
        // Nothing was compared, so nothing is counted; the login is refused as a failed read.
        ReadReply reply{ReadAnswer{ReadCase::StoreFailed, {wait.error()}}, {}, {}};
        reply.state.CurrentUserID = request.userID;
        send(ToMessage(reply));
        return true;
    }
    CurrentUserState state;
    ReadAnswer answer = ReadOwnRecord(records_, keyPhrase_, request.userID, state);
    const bool matched = answer.found() && state.CurrentPassword == request.typedPassword;
    if (matched) {
        wait.value().Succeeded();
        loggedIn_ = true;
        failuresInARow_ = 0;
        loggedInID_ = state.CurrentUserID;
        loggedInLevel_ = state.CurrentLevel;
        loggedInName_ = state.CurrentUserName;
        ReadReply reply{std::move(answer), state, {}};
        Message message = ToMessage(reply);
        WipeState(state);
        WipeState(reply.state);
        send(message);
        for (Text& field : message.fields) {
            Wipe(field);
        }
        return true;
    }
    CurrentUserState told = Unproved(state, answer.met);
    ReadReply reply{std::move(answer), std::move(told), {}};
    WipeState(state);
    const bool goesOn = CountFailure();
    wait.value().Failed();
    send(ToMessage(reply));
    return goesOn;
}

Message KeeperSession::Info(const InfoRequest& request) {
    if (LevelValue(loggedInLevel_) < kListsEveryUser && request.userID != loggedInID_) {
        return Refuse(kAdministratorsOnly, "Only your own details are shown below level 4.");
    }
    CurrentUserState state;
    Text info = request.userID;
    ReadAnswer answer = OwnRecordAccess(records_, keyPhrase_).ReadInfo(state, info);
    // The details box never shows the password: it stays here.
    const auto bar = info.find('|');
    Text details = bar == Text::npos ? Text{} : info.substr(bar);
    Wipe(info);
    WipeState(state);
    ReadReply reply{std::move(answer), {}, std::move(details)};
    if (reply.answer.met == ReadCase::EmptyTable) {
        reply.state.CurrentUserID = kEmptyTableMark;
        reply.state.CurrentPassword = kEmptyTableMark;
    }
    return ToMessage(reply);
}

Message KeeperSession::Holds(const HoldsRequest& request) {
    if (!Administrator()) {
        return AdministratorsOnly();
    }
    auto held = OwnRecordAccess(records_, keyPhrase_).Holds(request.userID);
    if (!held) {
        return ToMessage(HeldReply{held.error(), false});
    }
    return ToMessage(HeldReply{std::nullopt, held.value()});
}

bool KeeperSession::Write(const WriteRequest& request, const std::function<bool(const Message&)>& send) {
    Text record = request.passwordText;
    WipeOnExit wipeRecord(record);
    if (Administrator()) {
        send(ToMessage(
            WriteUserSteps(records_, keyPhrase_, request.isNewUser, request.userID, request.userName, record)));
        return true;
    }
    if (request.isNewUser || request.userID != loggedInID_) {
        send(AdministratorsOnly());
        return true;
    }
    // The change of the own password: the old password is compared here, as a login's is, with
    // the same wait and count, so it cannot serve to guess faster than the login.
    auto wait = BeginWait();
    if (!wait) {
        send(ToMessage(WriteAnswer{WriteCase::Failed, wait.error()}));
        return true;
    }
    CurrentUserState stored;
    const ReadAnswer read = ReadOwnRecord(records_, keyPhrase_, loggedInID_, stored);
    if (!read.found()) {
        wait.value().Succeeded();
        WipeState(stored);
        if (read.met == ReadCase::NoSuchID || read.met == ReadCase::EmptyTable) {
            send(ToMessage(WriteAnswer{WriteCase::NoLongerExists, {}}));
        } else {
            send(ToMessage(WriteAnswer{WriteCase::Failed, read.errors.empty() ? Error{} : read.errors.front()}));
        }
        return true;
    }
    if (stored.CurrentPassword != request.currentPassword) {
        WipeState(stored);
        const bool goesOn = CountFailure();
        wait.value().Failed();
        send(ToMessage(
            WriteAnswer{WriteCase::Failed, Error{kOldPasswordDiffers,
                                                 "The old password does not match the record; nothing was written."}}));
        return goesOn;
    }
    wait.value().Succeeded();
    WipeState(stored);
    // Only the password is the user's to choose: the name and the level stay the record's, and
    // the dates are this moment's. An empty level field reads back as "|" and is kept empty.
    Text password = record.substr(0, record.find('|'));
    WipeOnExit wipePassword(password);
    const Text level = stored.CurrentLevel == "|" ? Text{} : stored.CurrentLevel;
    Text changed = NewPasswordTextAt(password, level, std::time(nullptr));
    WipeOnExit wipeChanged(changed);
    send(ToMessage(WriteUserSteps(records_, keyPhrase_, false, loggedInID_, stored.CurrentUserName, changed)));
    return true;
}

Message KeeperSession::Delete(const DeleteRequest& request) {
    if (!Administrator()) {
        return AdministratorsOnly();
    }
    return ToMessage(DeleteUserSteps(records_, request.userID));
}

bool KeeperSession::List(const std::function<bool(const Message&)>& send) {
    if (LevelValue(loggedInLevel_) < kListsEveryUser) {
        return send(ListLinesMessage({ListLine{loggedInID_, loggedInName_}})) && send(ToMessage(ListEndReply{}));
    }
    // The lines go in parts as the walk reads them, so the program reads one part while the
    // next is walked; a part ends at kLinesPerMessage lines or before it would outgrow a
    // message (another tool may have stored long texts). A part keeps its own copies (the
    // walk's texts change at each record), in fields that the next part overwrites, so that
    // after the first part no line allocates.
    Message part{Kind::ListLines, {}};
    part.fields.reserve(2 * kLinesPerMessage);
    size_t used = 0;
    size_t payload = 1;
    bool open = true;
    std::optional<Error> tooLong;
    const auto flush = [&] {
        part.fields.resize(used);
        open = open && send(part);
        used = 0;
        payload = 1;
    };
    const auto failed =
        OwnRecordAccess(records_, keyPhrase_)
            .ListUsers([](long) {},
                       [&](const Text& userID, const Text& userName) {
                           const size_t size = 8 + userID.size() + userName.size();
                           if (tooLong || 1 + size > kMostPayloadBytes) {
                               tooLong = Error{kKeeperMessageFault, "A record's ID and name are longer together than "
                                                                    "the keeper can send; the list ends before it."};
                               return;
                           }
                           if (payload + size > kMostPayloadBytes) {
                               flush();
                           }
                           if (used < part.fields.size()) {
                               part.fields[used].assign(userID);
                               part.fields[used + 1].assign(userName);
                           } else {
                               part.fields.push_back(userID);
                               part.fields.push_back(userName);
                           }
                           used += 2;
                           payload += size;
                           if (used == 2 * kLinesPerMessage) {
                               flush();
                           }
                       });
    if (used != 0) {
        flush();
    }
    return open && send(ToMessage(ListEndReply{failed ? failed : tooLong}));
}

} // namespace tallowick::keeper
