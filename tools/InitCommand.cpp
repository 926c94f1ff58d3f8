// init: a new user file with its first administrator.
#include "tools/Commands.h"

#include "records/AccessLevel.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/SqliteStore.h"
#include "text/CodePage.h"
#include "text/SecretMemory.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/Printable.h"
#include "tools/UserEntry.h"
#include "tools/UserFile.h"

#include <system_error>

namespace tallowick::admin {
namespace {

void Remove(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace

// The server's table made, then its first administrator.
ExitCode InitServer(Users& users) {
    const auto entries = ReadUserEntries(Ask::NameIDPassword);
    if (!entries) {
        return ExitCodeOf(entries.error());
    }
    if (const UsersStep failed = CreateServerTable(users)) {
        return ComplainOf(*failed, users);
    }
    if (const UsersStep failed = OpenRecordSet(users)) {
        return ComplainOf(*failed, users);
    }
    ConsoleWindowing windowing;
    auto module = ModuleOver(users, windowing);
    if (auto kept = module->UserRecords->KeepKeyCheck(users.settings.KeyPhrase); !kept) {
        Complain("the server's key check cannot be written: " + codepage::ToUtf8(kept.error().description));
        return kStoreFailed;
    }
    const Text id = codepage::UCase(entries->id);
    Text password = codepage::UCase(entries->password);
    Text record = NewPasswordTextAt(password, kAdministratorLevel, std::time(nullptr));
    const WipeOnExit wipePassword(password), wipeRecord(record);
    if (!WriteUser(*module, true, id, codepage::UCase(entries->name), record).stored()) {
        return kStoreFailed;
    }
    std::printf("the server's user table: created with the administrator %s\n", PrintableField(id).c_str());
    return kDone;
}

ExitCode RunInit(const Arguments& arguments) {
    Users users;
    const UsersStep located = LocateUsers(RequestOf(arguments), users);
    const auto& file = users.file;
    // A link beside the program (as the package installs it) is made into a file where it
    // points; the settings stay those beside the link.
    const auto created = LinkTarget(file);
    std::error_code ec;
    const bool fileExists = std::filesystem::exists(std::filesystem::symlink_status(created, ec));
    if (located && located->reason == UsersReason::ConnectionHasPassword) {
        return ComplainOf(*located, users);
    }
    // An existing file is refused before any complaint about the settings, unless those keep
    // the users on a server, where the old file does not matter.
    if (located && (!fileExists || arguments.store)) {
        ComplainOf(*located, users);
    }
    if (!located && users.server) {
        return InitServer(users);
    }
    // Asked before the entries, so nobody types a password for nothing; CreateUserFile refuses
    // again atomically.
    if (fileExists) {
        Complain(std::filesystem::is_directory(file, ec)
                     ? NotAFile(file) + "; init never replaces it"
                     : Shown(file) + " exists already; init never overwrites a user file");
        return kRefused;
    }
    if (located) {
        return kStoreFailed;
    }
    const auto entries = ReadUserEntries(Ask::NameIDPassword);
    if (!entries) {
        return ExitCodeOf(entries.error());
    }
    if (const UsersStep failed = CreateUserFileDatabase(users)) {
        const bool existed = std::filesystem::exists(std::filesystem::symlink_status(created, ec));
        ComplainOf(*failed, users);
        return existed ? kRefused : kStoreFailed;
    }
    if (const UsersStep failed = OpenRecordSet(users)) {
        users.database.reset();
        Remove(created);
        return ComplainOf(*failed, users);
    }
    users.database.reset();
    ConsoleWindowing windowing;
    auto module = ModuleOver(users, windowing);
    // The phrase the records will be in, checked by every later write.
    if (auto kept = module->UserRecords->KeepKeyCheck(users.settings.KeyPhrase); !kept) {
        module.reset();
        Remove(created);
        Complain(Shown(file) + " cannot be given its key check: " + codepage::ToUtf8(kept.error().description));
        return kStoreFailed;
    }
    const Text id = codepage::UCase(entries->id);
    Text password = codepage::UCase(entries->password);
    Text record = NewPasswordTextAt(password, kAdministratorLevel, std::time(nullptr));
    const WipeOnExit wipePassword(password), wipeRecord(record);
    if (!WriteUser(*module, true, id, codepage::UCase(entries->name), record).stored()) {
        module.reset();
        // A file without its administrator would only block the next attempt.
        Remove(created);
        return kStoreFailed;
    }
    std::printf("%s: created with the administrator %s\n", Shown(file).c_str(), PrintableField(id).c_str());
    return kDone;
}

} // namespace tallowick::admin
