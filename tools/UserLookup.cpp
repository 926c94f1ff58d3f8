// Lookups of existing users.
#include "tools/UserLookup.h"

#include "text/CodePage.h"
#include "tools/CommandLine.h"
#include "tools/ExitCode.h"
#include "tools/Printable.h"
#include "tools/UserEntry.h"

namespace tallowick::admin {

// Turns an ID typed on the command line into a stored user, reads that user in as the module's
// current one, and maps the answer of a write or delete to an exit code. ReadAsCurrentUser works
// on what FindUser returned, so the ID it sets is the stored spelling and not the typed one. Both
// answer kRefused when the user or record is at fault and kStoreFailed when the user file is.
Step<FoundUser> FindUser(AccessModule& module, const std::string& idArgument) {
    const auto id = EntryInCodePage(idArgument, "ID");
    if (!id) {
        return Stopped(kRefused);
    }
    RecordSet& records = *module.UserRecords;
    if (auto found = records.FindFirst(*id); !found) {
        Complain("the user file cannot be searched: " + codepage::ToUtf8(found.error().description));
        return Stopped(kStoreFailed);
    }
    // A search without a match is no error of FindFirst, so it is asked for separately, and before
    // a field is read.
    if (records.NoMatch()) {
        Complain("no user has the ID " + PrintableField(*id));
        return Stopped(kRefused);
    }
    auto storedID = records.Fields("UserID");
    auto name = records.Fields("UserName");
    if (!storedID || !name) {
        // When both fields fail, the error of UserID is the one told.
        Complain("the record cannot be read: " +
                 codepage::ToUtf8((storedID ? name.error() : storedID.error()).description));
        return Stopped(kStoreFailed);
    }
    return FoundUser{storedID.value(), name.value()};
}

Step<void> ReadAsCurrentUser(AccessModule& module, const FoundUser& user) {
    // The ID stays set in the module whatever the read answers.
    module.CurrentUserID = user.id;
    Text unused;
    switch (ReadUser(module, true, unused).met) {
    case ReadCase::Found:
        return {};
    case ReadCase::EmptyTable:
    case ReadCase::NoSuchID:
        Complain("the user " + PrintableField(user.id) + " was deleted meanwhile; nothing was changed");
        return Stopped(kRefused);
    case ReadCase::StoreFailed:
        // Named before a record that does not read back: advice to rewrite a healthy record
        // would only do harm.
        Complain("the user file failed while the record of " + PrintableField(user.id) +
                 " was read; nothing was changed");
        return Stopped(kStoreFailed);
    case ReadCase::DoesNotReadBack:
        break;
    }
    Complain("the record of " + PrintableField(user.id) +
             " does not read back (see \"tallowick-admin check\"); \"tallowick-admin add --yes\" rewrites it whole");
    return Stopped(kRefused);
}

ExitCode ExitCodeOf(const WriteAnswer& answer) {
    switch (answer.met) {
    case WriteCase::Stored:
        return kDone;
    case WriteCase::NoLongerExists:
        return kRefused;
    case WriteCase::Failed:
        break;
    }
    // Whatever is neither Stored nor NoLongerExists ends here, so an unexpected value cannot pass
    // for success.
    return kStoreFailed;
}

ExitCode ExitCodeOf(const DeleteAnswer& answer) {
    switch (answer.met) {
    case DeleteCase::Deleted:
        return kDone;
    case DeleteCase::NoLongerExists:
        return kRefused;
    case DeleteCase::Failed:
        break;
    }
    return kStoreFailed;
}

} // namespace tallowick::admin
