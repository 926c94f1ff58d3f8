// One program's session with the keeper: what it may ask, and the answers. The keeper runs the
// record procedures' steps for the program, and enforces here what the dialogs enforce there,
// since the program's process is its user's and may be replaced by anything: a login first,
// the keeper's own comparison of the password, the level of the login for each request, the
// wait after each failure and the end after three in a row. No answer carries a password the
// user did not type, nor a cipher text.
#pragma once

#include "keeper/KeeperProtocol.h"
#include "keeper/LoginWait.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace tallowick::keeper {

// The numbers of the keeper's refusals, shown in the boxes as the store's errors are.
inline constexpr long kLoginFirst = 3041;
inline constexpr long kAdministratorsOnly = 3042;
inline constexpr long kOldPasswordDiffers = 3043;

// The lines of the list in one message at most.
inline constexpr std::size_t kLinesPerMessage = 2048;

struct SessionRules {
    std::filesystem::path loginWaitFile;
    std::chrono::milliseconds failureDelay;
    WaitFileOrigin loginWaitOrigin = WaitFileOrigin::MadeWhenMissing;
};

class KeeperSession {
public:
    KeeperSession(RecordSet& records, const Text& keyPhrase, SessionRules rules)
        : records_(records), keyPhrase_(keyPhrase), rules_(std::move(rules)) {}

    // Answers one request, handing each message of the answer to `send` in order (false from
    // `send`: the program is gone, and the rest is not sent). Returns false once the session
    // must end: after the third failed login in a row.
    bool Answer(const Request& request, const std::function<bool(const Message&)>& send);

private:
    bool Login(const LoginRequest& request, const std::function<bool(const Message&)>& send);
    Message Info(const InfoRequest& request);
    Message Holds(const HoldsRequest& request);
    // The write of an administrator, or the change of the own password; false: end the session.
    bool Write(const WriteRequest& request, const std::function<bool(const Message&)>& send);
    Message Delete(const DeleteRequest& request);
    bool List(const std::function<bool(const Message&)>& send);

    bool Administrator() const;
    // The machine-wide wait before a password is compared (a login's, or the old one of a change).
    Outcome<LoginWait> BeginWait() const;
    // A failure of a password's comparison: counted, and the session ends at the third.
    bool CountFailure();

    RecordSet& records_;
    const Text& keyPhrase_;
    const SessionRules rules_;

    bool loggedIn_ = false;
    Text loggedInID_;
    Text loggedInLevel_;
    Text loggedInName_;
    int failuresInARow_ = 0;
};

} // namespace tallowick::keeper
