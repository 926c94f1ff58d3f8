// The user-record procedures. ReadUser reports a failing step and goes on with the next one;
// WriteUser and DeleteUser stop at the first failure.
#include "records/UserRecords.h"

#include "records/CryptText.h"
#include "records/PasswordText.h"
#include "text/SecretMemory.h"
#include "text/TextOps.h"

#include <functional>
#include <span>
#include <string>

namespace tallowick {
namespace {

Text ErrorTitle(const Error& error) {
    return " Error No. " + std::to_string(error.number);
}

// The store reads of one ReadUser call as one read transaction, so the file is locked once
// per lookup rather than once per step, and a server can answer them in one round trip. Ended
// before any box, so that no lock is held while the user reads it. A store that cannot group
// the reads simply runs them one by one.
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

// Shows one failing step of ReadUser and remembers that the call failed.
class ReadErrors {
public:
    ReadErrors(Windowing& windowing, ReadGroup& reads) : windowing_(windowing), reads_(reads) {}

    void Report(const Error& error) {
        failed_ = true;
        reads_.End();
        ShowReadError(windowing_, error);
    }
    // Assigns the value of a step that succeeded; reports the one that failed.
    template <typename T, typename Target> void Take(Outcome<T> outcome, Target& target) {
        if (outcome) {
            target = std::move(outcome).value();
        } else {
            Report(outcome.error());
        }
    }
    void Check(const Status& status) {
        if (!status) {
            Report(status.error());
        }
    }
    bool failed() const { return failed_; }

private:
    Windowing& windowing_;
    ReadGroup& reads_;
    bool failed_ = false;
};

// Runs the steps one after another up to the first that fails.
Status RunInOrder(std::span<const std::function<Status()>> steps) {
    for (const auto& step : steps) {
        if (auto status = step(); !status) {
            return status;
        }
    }
    return {};
}

void ReportStop(Windowing& windowing, const char* what, const Error& error) {
    windowing.Beep();
    windowing.MsgBox(what + error.description, vbCritical, ErrorTitle(error));
}

} // namespace

void ShowReadError(Windowing& windowing, const Error& error) {
    windowing.MsgBox("Read Error Occurred. " + error.description, vbCritical, ErrorTitle(error));
}

bool ReadUser(AccessModule& module, const bool& ForCurrentUser, Text& UserInfo) {
    BusyPointer busy(module.platform);
    RecordSet& records = *module.UserRecords;
    ReadGroup reads(records, ForCurrentUser ? module.CurrentUserID : UserInfo);
    ReadErrors errors(module.platform, reads);
    const Text& key = module.settings.KeyPhrase;

    errors.Check(records.MoveLast());
    long count = 0;
    errors.Take(records.RecordCount(), count);
    if (count == 0) {
        module.CurrentUserID = kEmptyTableMark;
        module.CurrentPassword = kEmptyTableMark;
        return false;
    }

    if (!ForCurrentUser) {
        errors.Check(records.FindFirst(UserInfo));
        reads.End();
        if (records.NoMatch()) {
            UserInfo = kAbsentInfoMark;
            return false;
        }
        errors.Take(records.Fields("Password"), UserInfo);
        errors.Take(CryptText(CryptMode::Decipher, key, UserInfo), UserInfo);
        return !errors.failed();
    }

    errors.Check(records.FindFirst(module.CurrentUserID));
    reads.End();
    if (records.NoMatch()) {
        module.CurrentPassword = kAbsentIDMark;
        return false;
    }
    errors.Take(records.Fields("UserName"), module.CurrentUserName);
    Text working;
    // The deciphered PasswordText holds the password; CurrentPassword keeps the one copy needed.
    WipeOnExit wipeWorking(working);
    errors.Take(records.Fields("Password"), working);
    errors.Take(CryptText(CryptMode::Decipher, key, working), working);

    PasswordParts parts{module.CurrentPassword, module.CurrentLevel, module.CurrentLastChange, module.CurrentExpires};
    SplitForCurrentUser(working, parts, [&](const Error& error) { errors.Report(error); });
    module.CurrentPassword = std::move(parts.password);
    module.CurrentLevel = std::move(parts.level);
    module.CurrentLastChange = std::move(parts.lastChange);
    module.CurrentExpires = std::move(parts.expires);
    return !errors.failed();
}

void WriteUser(AccessModule& module, const bool& IsNewUser, const Text& userID, const Text& userName,
               Text& RecordText) {
    BusyPointer busy(module.platform);
    RecordSet& records = *module.UserRecords;
    const auto fail = [&](const Error& error) { ReportStop(module.platform, "Write Error Occurred. ", error); };

    auto enciphered = CryptText(CryptMode::Encipher, module.settings.KeyPhrase, RecordText);
    if (!enciphered) {
        return fail(enciphered.error());
    }
    // A record that would not read back as written locks its user out while saying it was
    // stored: a cipher text of 32,767 characters or more cannot be deciphered, and code 0 (and
    // 255 after a pair of 255) comes back as another character.
    if (auto back = CryptText(CryptMode::Decipher, module.settings.KeyPhrase, enciphered.value()); !back) {
        return fail(back.error());
    } else {
        const bool same = back.value() == RecordText;
        Wipe(back.value());
        if (!same) {
            return fail(Error{kCipherCannotCarry, "The password text holds a character the record cipher cannot "
                                                  "carry; nothing was written."});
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
            return fail(status.error());
        }
    } else {
        // The edit below follows from the find alone, so a server may make it with the find.
        records.AnnounceRewrite(userID, userName, RecordText);
        if (auto found = records.FindFirst(userID); !found) {
            return fail(found.error());
        }
        if (records.NoMatch()) {
            // Saying nothing would look like success.
            module.platform.Beep();
            module.platform.MsgBox("User " + userID + " no longer exists. Nothing was written.", vbExclamation,
                                   "User Not Found");
            return;
        }
        const std::function<Status()> steps[] = {
            [&] { return records.Edit(); },
            [&] { return records.SetValue("UserName", userName); },
            [&] { return records.SetValue("Password", RecordText); },
        };
        if (auto status = RunInOrder(steps); !status) {
            return fail(status.error());
        }
    }
    if (auto saved = records.Update(); !saved) {
        return fail(saved.error());
    }
    module.platform.MsgBox("Updates were successfull.", vbInformation, "Update OK");
}

void DeleteUser(AccessModule& module, const Text& userID) {
    BusyPointer busy(module.platform);
    RecordSet& records = *module.UserRecords;
    const auto fail = [&](const Error& error) { ReportStop(module.platform, "Delete Error Occurred. ", error); };

    if (auto found = records.FindFirst(userID); !found) {
        return fail(found.error());
    }
    if (records.NoMatch()) {
        return;
    }
    if (auto deleted = records.Delete(); !deleted) {
        return fail(deleted.error());
    }
    module.platform.MsgBox("Delete was successfull.", vbInformation, "Delete OK");
}

} // namespace tallowick
