// The user-record procedures. ReadUser keeps a failing step's error and goes on with the next
// one; WriteUser and DeleteUser stop at the first failure.
#include "records/UserRecords.h"

#include "records/CryptText.h"
#include "records/PasswordText.h"
#include "records/UserRecordAccess.h"
#include "records/UserRecordBoxes.h"
#include "text/SecretMemory.h"
#include "text/TextOps.h"

#include <functional>
#include <span>
#include <vector>

namespace tallowick {
namespace {

// The store reads of one ReadUser call as one read transaction, so the file is locked once
// per lookup rather than once per step, and a server can answer them in one round trip. Ended
// at the first failure and before any box, so that no lock is held while the user reads it.
// A store that cannot group the reads simply runs them one by one.
class ReadGroup {
public:
    ReadGroup(RecordSet& records, const Text& userID) : records_(records), open_(records.BeginLookup(userID).ok()) {}
    ReadGroup(const ReadGroup&) = delete;
    ReadGroup& operator=(const ReadGroup&) = delete;
    ~ReadGroup() { End(); }

    void End() {
        if (open_) {
            open_ = false;
            records_.EndReads();
        }
    }

private:
    RecordSet& records_;
    bool open_;
};

// Keeps each failing step of ReadUser for the answer; the call goes on with the next step.
class ReadErrors {
public:
    enum class Source { Store, Text };

    explicit ReadErrors(ReadGroup& reads) : reads_(reads) {}

    void Report(Source source, const Error& error) {
        reads_.End();
        (source == Source::Store ? storeFailed_ : textFailed_) = true;
        errors_.push_back(error);
    }
    // Assigns the value of a step that succeeded; keeps the error of one that failed.
    template <typename T, typename Target> void Take(Source source, Outcome<T> outcome, Target& target) {
        if (outcome) {
            target = std::move(outcome).value();
        } else {
            Report(source, outcome.error());
        }
    }
    void Check(const Status& status) {
        if (!status) {
            Report(Source::Store, status.error());
        }
    }
    // The answer of a call that took the path `reached`.
    ReadAnswer Answer(ReadCase reached) {
        const ReadCase met = storeFailed_ ? ReadCase::StoreFailed : textFailed_ ? ReadCase::DoesNotReadBack : reached;
        return ReadAnswer{met, std::move(errors_)};
    }

private:
    ReadGroup& reads_;
    std::vector<Error> errors_;
    bool storeFailed_ = false;
    bool textFailed_ = false;
};

using Source = ReadErrors::Source;

// Runs the steps one after another up to the first that fails.
Status RunInOrder(std::span<const std::function<Status()>> steps) {
    for (const auto& step : steps) {
        if (auto status = step(); !status) {
            return status;
        }
    }
    return {};
}

WriteAnswer WriteFailed(const Error& error) {
    return WriteAnswer{WriteCase::Failed, error};
}

DeleteAnswer DeleteFailed(const Error& error) {
    return DeleteAnswer{DeleteCase::Failed, error};
}

} // namespace

ReadAnswer ReadUserSteps(RecordSet& records, const Text& keyPhrase, CurrentUserState& state, bool ForCurrentUser,
                         Text& UserInfo) {
    ReadGroup reads(records, ForCurrentUser ? state.CurrentUserID : UserInfo);
    ReadErrors errors(reads);

    errors.Check(records.MoveLast());
    long count = 0;
    errors.Take(Source::Store, records.RecordCount(), count);
    if (count == 0) {
        state.CurrentUserID = kEmptyTableMark;
        state.CurrentPassword = kEmptyTableMark;
        return errors.Answer(ReadCase::EmptyTable);
    }

    if (!ForCurrentUser) {
        errors.Check(records.FindFirst(UserInfo));
        reads.End();
        if (records.NoMatch()) {
            UserInfo = kAbsentInfoMark;
            return errors.Answer(ReadCase::NoSuchID);
        }
        errors.Take(Source::Store, records.Fields("Password"), UserInfo);
        errors.Take(Source::Text, CryptText(CryptMode::Decipher, keyPhrase, UserInfo), UserInfo);
        return errors.Answer(ReadCase::Found);
    }

    errors.Check(records.FindFirst(state.CurrentUserID));
    reads.End();
    if (records.NoMatch()) {
        state.CurrentPassword = kAbsentIDMark;
        return errors.Answer(ReadCase::NoSuchID);
    }
    errors.Take(Source::Store, records.Fields("UserName"), state.CurrentUserName);
    Text working;
    // The deciphered PasswordText holds the password; CurrentPassword keeps the one copy needed.
    WipeOnExit wipeWorking(working);
    errors.Take(Source::Store, records.Fields("Password"), working);
    errors.Take(Source::Text, CryptText(CryptMode::Decipher, keyPhrase, working), working);

    PasswordParts parts{state.CurrentPassword, state.CurrentLevel, state.CurrentLastChange, state.CurrentExpires};
    SplitForCurrentUser(working, parts, [&](const Error& error) { errors.Report(Source::Text, error); });
    state.CurrentPassword = std::move(parts.password);
    state.CurrentLevel = std::move(parts.level);
    state.CurrentLastChange = std::move(parts.lastChange);
    state.CurrentExpires = std::move(parts.expires);
    return errors.Answer(ReadCase::Found);
}

WriteAnswer WriteUserSteps(RecordSet& records, const Text& keyPhrase, bool IsNewUser, const Text& userID,
                           const Text& userName, Text& RecordText) {
    const Error cannotCarry{kCipherCannotCarry,
                            "The password text holds a character the record cipher cannot carry; nothing was written."};
    // Code 0 reads back only when the random start happens to favour it: refused always, so that
    // the same password never is stored one time and refused the next.
    if (RecordText.find('\0') != Text::npos) {
        return WriteFailed(cannotCarry);
    }
    auto enciphered = CryptText(CryptMode::Encipher, keyPhrase, RecordText);
    if (!enciphered) {
        return WriteFailed(enciphered.error());
    }
    // A record that would not read back as written locks its user out while saying it was
    // stored: a cipher text of 32,767 characters or more cannot be deciphered, and code 0 (and
    // 255 after a pair of 255) comes back as another character.
    if (auto back = CryptText(CryptMode::Decipher, keyPhrase, enciphered.value()); !back) {
        return WriteFailed(back.error());
    } else {
        const bool same = back.value() == RecordText;
        Wipe(back.value());
        if (!same) {
            return WriteFailed(cannotCarry);
        }
    }
    // The plain text held the password; its buffer is wiped before it takes the cipher text.
    Wipe(RecordText);
    RecordText = std::move(enciphered).value();

    if (IsNewUser) {
        const std::function<Status()> steps[] = {
            [&] { return records.AddNew(); },
            [&] { return records.SetValue("UserID", userID); },
            [&] { return records.SetValue("UserName", userName); },
            [&] { return records.SetValue("Password", RecordText); },
        };
        if (auto status = RunInOrder(steps); !status) {
            return WriteFailed(status.error());
        }
    } else {
        // The edit below follows from the find alone, so a server may make it with the find.
        records.AnnounceRewrite(userID, userName, RecordText);
        if (auto found = records.FindFirst(userID); !found) {
            return WriteFailed(found.error());
        }
        if (records.NoMatch()) {
            return WriteAnswer{WriteCase::NoLongerExists, {}};
        }
        const std::function<Status()> steps[] = {
            [&] { return records.Edit(); },
            [&] { return records.SetValue("UserName", userName); },
            [&] { return records.SetValue("Password", RecordText); },
        };
        if (auto status = RunInOrder(steps); !status) {
            return WriteFailed(status.error());
        }
    }
    if (auto saved = records.Update(); !saved) {
        return WriteFailed(saved.error());
    }
    return WriteAnswer{WriteCase::Stored, {}};
}

DeleteAnswer DeleteUserSteps(RecordSet& records, const Text& userID) {
    if (auto found = records.FindFirst(userID); !found) {
        return DeleteFailed(found.error());
    }
    if (records.NoMatch()) {
        return DeleteAnswer{DeleteCase::NoLongerExists, {}};
    }
    if (auto deleted = records.Delete(); !deleted) {
        return DeleteFailed(deleted.error());
    }
    return DeleteAnswer{DeleteCase::Deleted, {}};
}

ReadAnswer ReadUser(AccessModule& module, const bool& ForCurrentUser, Text& UserInfo) {
    return ReadUser(module, ForCurrentUser, UserInfo, Text{});
}

ReadAnswer ReadUser(AccessModule& module, const bool& ForCurrentUser, Text& UserInfo, const Text& typedPassword) {
    BusyPointer busy(module.platform);
    ReadAnswer answer = OnRecords(module, [&](UserRecordAccess& records) {
        return ForCurrentUser ? records.ReadForLogin(module, typedPassword) : records.ReadInfo(module, UserInfo);
    });
    ShowReadUserBoxes(module.platform, answer);
    return answer;
}

WriteAnswer WriteUser(AccessModule& module, const bool& IsNewUser, const Text& userID, const Text& userName,
                      Text& RecordText) {
    BusyPointer busy(module.platform);
    WriteAnswer answer = OnRecords(module, [&](UserRecordAccess& records) {
        return records.Write(module, IsNewUser, userID, userName, RecordText);
    });
    ShowWriteUserBoxes(module.platform, answer, userID);
    return answer;
}

DeleteAnswer DeleteUser(AccessModule& module, const Text& userID) {
    BusyPointer busy(module.platform);
    DeleteAnswer answer = OnRecords(module, [&](UserRecordAccess& records) { return records.Delete(userID); });
    ShowDeleteUserBoxes(module.platform, answer);
    return answer;
}

} // namespace tallowick
