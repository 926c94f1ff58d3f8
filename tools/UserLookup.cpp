// Lookups of existing users.
#include "tools/UserLookup.h"

#include "records/CryptText.h"
#include "records/PasswordText.h"
#include "records/SecretMemory.h"
#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "tools/CommandLine.h"
#include "tools/ExitCode.h"
#include "tools/Printable.h"
#include "tools/RecordCheck.h"
#include "tools/UserEntry.h"

namespace tallowick::admin {

Outcome<FoundUser> FindUser(AccessModule& module, const std::string& idArgument) {
    const auto id = EntryInCodePage(idArgument, "ID");
    if (!id) {
        return Stopped(kRefused);
    }
    RecordSet& records = *module.UserRecords;
    if (auto found = records.FindFirst(*id); !found) {
        Complain("the user file cannot be searched: " + codepage::ToUtf8(found.error().description));
        return Stopped(kStoreFailed);
    }
    if (records.NoMatch()) {
        Complain("no user has the ID " + PrintableField(*id));
        return Stopped(kRefused);
    }
    auto storedID = records.Fields("UserID");
    auto name = records.Fields("UserName");
    if (!storedID || !name) {
        Complain("the record cannot be read: " +
                 codepage::ToUtf8((storedID ? name.error() : storedID.error()).description));
        return Stopped(kStoreFailed);
    }
    return FoundUser{storedID.value(), name.value()};
}

Status ReadAsCurrentUser(AccessModule& module, const FoundUser& user) {
    module.CurrentUserID = user.id;
    Text unused;
    if (ReadUser(module, true, unused)) {
        return {};
    }
    // Whether the record is at fault or the store: advice to rewrite a healthy record would
    // only do harm.
    RecordSet& records = *module.UserRecords;
    if (records.NoMatch()) {
        Complain("the user " + PrintableField(user.id) + " was deleted meanwhile; nothing was changed");
        return Stopped(kRefused);
    }
    Outcome<Text> cipher = records.Fields("Password");
    auto plain = cipher ? CryptText("D", module.settings.KeyPhrase, cipher.value()) : Outcome<Text>(cipher.error());
    const bool wellFormed = plain && SplitPasswordText(plain.value()).bars >= 3;
    if (plain) {
        Wipe(plain.value());
    }
    if (wellFormed || !cipher) {
        Complain("the user file failed while the record of " + PrintableField(user.id) +
                 " was read; nothing was changed");
        return Stopped(kStoreFailed);
    }
    Complain("the record of " + PrintableField(user.id) +
             " does not read back (see \"tallowick-admin check\"); \"tallowick-admin add --yes\" rewrites it whole");
    return Stopped(kRefused);
}

int ResultOfChange(const ConsoleWindowing& windowing) {
    if (windowing.CriticalBoxes() > 0) {
        return kStoreFailed;
    }
    return windowing.InformationBoxes() > 0 ? kDone : kRefused;
}

} // namespace tallowick::admin
