// Lookups of existing users.
#include "tools/UserLookup.h"

#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "tools/CommandLine.h"
#include "tools/ExitCode.h"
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
        Complain("no user has the ID " + idArgument);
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
    if (!ReadUser(module, true, unused)) {
        Complain("the record of " + codepage::ToUtf8(user.id) +
                 " does not read back (see \"tallowick-admin check\"); \"tallowick-admin add --yes\" rewrites it "
                 "whole");
        return Stopped(kRefused);
    }
    return {};
}

int ResultOfChange(const ConsoleWindowing& windowing) {
    if (windowing.CriticalBoxes() > 0) {
        return kStoreFailed;
    }
    return windowing.InformationBoxes() > 0 ? kDone : kRefused;
}

} // namespace tallowick::admin
