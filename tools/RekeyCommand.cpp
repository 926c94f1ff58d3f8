// rekey: every record enciphered anew with a new key phrase, and the phrase written into the
// settings beside the file. The new settings are written under another name first, the
// records committed in one transaction, and only then renamed into place; a crash between the
// two leaves the new settings beside a file that check recognises, and rekey finishes it.
#include "tools/Commands.h"

#include "records/CryptText.h"
#include "records/PasswordText.h"
#include "text/CodePage.h"
#include "tools/ConsoleWindowing.h"
#include "tools/ExitCode.h"
#include "tools/PendingRekey.h"
#include "tools/RecordCheck.h"
#include "tools/SettingsFiles.h"
#include "tools/Terminal.h"
#include "tools/UserEntry.h"
#include "tools/UserFile.h"

#include <cstdio>
#include <functional>
#include <system_error>

namespace tallowick::admin {
namespace {

constexpr const char* kPhraseRequired = "the key phrase cannot be empty";

// The new phrase twice; at the keyboard a refused entry is asked again at once.
Step<Text> ReadNewKeyPhrase(const Text& current) {
    const bool atTerminal = StdinIsTerminal();
    const auto ended = [&](const char* line) {
        Complain(std::string("standard input ended before the ") + line +
                 " line; expected one line each: key phrase, key phrase again");
        return Stopped(kUsage);
    };
    const auto refuse = [&](const char* message) {
        if (message != nullptr) {
            Complain(message);
        }
        return !atTerminal;
    };
    while (true) {
        const auto typed = ReadEntry("New key phrase: ", true);
        if (!typed) {
            return ended("key phrase");
        }
        const auto phrase = EntryInCodePage(*typed, "key phrase");
        const char* refusal = !phrase              ? nullptr
                              : phrase->empty()    ? kPhraseRequired
                              : *phrase == current ? "the records are in this key phrase already"
                                                   : "";
        if (refusal == nullptr || *refusal != '\0') {
            if (refuse(refusal)) {
                return Stopped(kRefused);
            }
            continue;
        }
        const auto again = ReadEntry("New key phrase again: ", true);
        if (!again) {
            return ended("key phrase again");
        }
        if (*again == *typed) {
            return *phrase;
        }
        if (refuse(kEntriesDiffer)) {
            return Stopped(kRefused);
        }
    }
}

// Enciphers every record with the new phrase inside one transaction, hands the records as
// they will be to writePending before anything is changed, then reads each back and
// deciphers it before the commit: a record that would not give its PasswordText back undoes
// them all.
Status Reencipher(RecordSet& records, const Text& oldPhrase, const Text& newPhrase,
                  const std::function<Status(const std::vector<StoredRecord>&)>& writePending, std::size_t& count) {
    TransactionGuard transaction(records);
    if (auto begun = transaction.Begin(); !begun) {
        return begun;
    }
    // The key check first: on a server it is locked here, so no write of another workstation
    // comes between the read of the records and the commit.
    auto fits = records.KeyCheckFits(oldPhrase);
    if (!fits) {
        return fits.error();
    }
    if (fits.value() && !*fits.value()) {
        return Error{0, "the records' key check is not that of the KeyPhrase in these settings: the records were "
                        "enciphered anew since they were written (a rekey from another workstation?)"};
    }
    // Read inside the transaction, so no other instance changes a record in between.
    auto stored = ReadStoredRecords(records);
    if (!stored) {
        return stored.error();
    }
    std::vector<StoredRecord> renewed = stored.value();
    std::vector<Text> plains;
    for (StoredRecord& record : renewed) {
        Text plain;
        const auto fields = DecipherPasswordFields(oldPhrase, record.cipher, plain);
        if (!fields || fields.value().bars < 3) {
            return Error{0,
                         "record " + std::to_string(record.number) + " does not decipher with the current key phrase"};
        }
        auto cipher = CryptText(CryptMode::Encipher, newPhrase, plain);
        if (!cipher) {
            return cipher.error();
        }
        record.cipher = std::move(cipher).value();
        plains.push_back(std::move(plain));
    }
    if (auto written = writePending(renewed); !written) {
        return written;
    }
    std::size_t number = 0;
    Status moved = records.MoveFirst();
    for (; moved && !records.Eof() && number < renewed.size(); moved = records.MoveNext(), ++number) {
        Status updated = records.Edit();
        updated = updated ? records.SetValue("Password", renewed[number].cipher) : updated;
        updated = updated ? records.Update() : updated;
        if (!updated) {
            return updated;
        }
    }
    if (!moved) {
        return moved;
    }
    // With the records, so that every program still on the old phrase refuses to write.
    if (auto kept = records.KeepKeyCheck(newPhrase); !kept) {
        return kept;
    }
    auto readBack = ReadStoredRecords(records);
    if (!readBack) {
        return readBack.error();
    }
    if (readBack.value().size() != plains.size()) {
        return Error{0, "the file holds another number of records than were enciphered"};
    }
    for (std::size_t i = 0; i < plains.size(); ++i) {
        auto plain = CryptText(CryptMode::Decipher, newPhrase, readBack.value()[i].cipher);
        if (!plain || plain.value() != plains[i]) {
            return Error{0,
                         "record " + std::to_string(i + 1) + " does not read back as it was under the new key phrase"};
        }
    }
    count = plains.size();
    return transaction.Commit();
}

// The settings replaced by a copy of themselves, by the very steps that later put the new
// phrase in place: a folder nobody may write, an immutable file or a group that cannot be kept
// shows here, before any record changes. A cut at any moment leaves the same settings.
Status CanReplace(SettingsFiles& files, const std::filesystem::path& pending, const std::filesystem::path& settings,
                  const std::string& content, const SettingsOwnership& ownership) {
    std::string error;
    if (!files.WriteDurably(pending, content, ownership, error)) {
        files.Remove(pending);
        return Error{0, Shown(pending) + " cannot be written: " + error};
    }
    if (!files.Rename(pending, settings, error)) {
        files.Remove(pending);
        return Error{0, Shown(settings) + " cannot be replaced: " + error};
    }
    if (!files.SyncFolder(settings.parent_path(), error)) {
        return Error{0, "the folder of " + Shown(settings) + " cannot be synced: " + error};
    }
    return {};
}

// The settings a rekey may change for this user file, or why none: the program reads
// tallowick.ini beside itself, so a phrase written beside a file elsewhere would be read by
// nobody, and every user would be locked out at once.
Status SettingsToChange(const Arguments& arguments, const std::filesystem::path& file,
                        const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code ec;
    const bool linkExists = std::filesystem::exists(std::filesystem::symlink_status(link, ec));
    if (linkExists && link != target && !std::filesystem::exists(target, ec)) {
        return Error{0, link.string() + " is a link to " + target.string() + ", which does not exist"};
    }
    if (linkExists && std::filesystem::is_directory(target, ec)) {
        return Error{0, Shown(target) + " is a folder, not the settings"};
    }
    if (linkExists || !arguments.file) {
        return {};
    }
    const auto folder = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec).parent_path(), ec);
    if (folder == std::filesystem::weakly_canonical(ProgramFolder(), ec)) {
        return {};
    }
    return Error{0, "there is no " + std::string(kSettingsFileName) + " beside " + Shown(file) +
                        ", so no program reads a key phrase for this file there. The program reads the " +
                        kSettingsFileName +
                        " beside itself: run rekey with --file naming the user file beside "
                        "the program (in the package, /usr/lib/tallowick/password.mdb, whose " +
                        kSettingsFileName + " leads to /etc/tallowick/" + kSettingsFileName + "), or create " +
                        Shown(link) + " first if the program runs from that folder"};
}

bool MoveIntoPlace(SettingsFiles& files, const std::filesystem::path& pending, const std::filesystem::path& settings) {
    std::string error;
    if (!files.Rename(pending, settings, error)) {
        Complain("the records are in the new key phrase, but " + Shown(pending) + " cannot be renamed to " +
                 Shown(settings) + ": " + error + "; rename it so, or run rekey again");
        return false;
    }
    if (!files.SyncFolder(settings.parent_path(), error)) {
        Complain(Shown(settings) + " holds the new key phrase, but its folder cannot be synced: " + error);
        return false;
    }
    return true;
}

// What the office does next, after the line that names the settings changed.
void SayWhatIsNext(const Arguments& arguments, const AccessModule& module, const std::filesystem::path& link,
                   const std::filesystem::path& settingsFile) {
    if (link != settingsFile) {
        std::printf("(%s is a link to it)\n", link.string().c_str());
    }
    if (ServerOf(arguments, module.settings)) {
        std::printf("The server's records are in the new key phrase, and only this workstation's settings hold it: "
                    "every other workstation refuses to write (its \"tallowick-admin check\" says the phrase "
                    "changed on the server) until its %s holds the new KeyPhrase. On each workstation, copy the "
                    "KeyPhrase line of %s into its %s, then start the program there again.\n",
                    kSettingsFileName, Shown(settingsFile).c_str(), kSettingsFileName);
    }
}

ExitCode Rekey(const Arguments& arguments, AccessModule& module, SettingsFiles& files) {
    const auto file = UserFileOf(arguments);
    const auto settingsLink = SettingsFileBeside(file);
    const auto settingsFile = SettingsTarget(settingsLink);
    const auto pendingFile = PendingSettingsFileBeside(file);
    const bool dryRun = arguments.Has("--dry-run");
    if (auto usable = SettingsToChange(arguments, file, settingsLink, settingsFile); !usable) {
        Complain("nothing was changed: " + usable.error().description);
        return kRefused;
    }
    const Text oldPhrase = module.settings.KeyPhrase;
    const auto read = ReadAllRecords(module);
    if (!read) {
        return ExitCodeOf(read.error());
    }
    const std::vector<StoredRecord>* records = &read.value();

    std::error_code ec;
    if (const auto pending = ReadPendingRekey(pendingFile); pending && IsCommitted(*pending, *records)) {
        if (dryRun) {
            std::printf("dry run, nothing changed: the records are in the key phrase of %s, which an interrupted "
                        "rekey left; rekey would rename it to %s\n",
                        Shown(pendingFile).c_str(), Shown(settingsFile).c_str());
            return kDone;
        }
        if (!MoveIntoPlace(files, pendingFile, settingsFile)) {
            return kStoreFailed;
        }
        std::printf("finished an interrupted rekey: %s holds the key phrase the %zu records are in\n",
                    Shown(settingsFile).c_str(), records->size());
        return kDone;
    }
    const auto problems = FindProblems(*records, oldPhrase);
    if (const auto undeciphered = Undeciphered(problems); !undeciphered.empty()) {
        for (const RecordProblem& problem : problems) {
            if (problem.undeciphered) {
                std::fprintf(stderr, "%s\n", ProblemLine(problem).c_str());
            }
        }
        std::fprintf(stderr, "%s", KeyPhraseAdvice(*records, problems, oldPhrase, file).c_str());
        Complain(std::to_string(undeciphered.size()) +
                 " records do not decipher with the current key phrase; rekey changes nothing until every record "
                 "does (\"tallowick-admin check\" lists them)");
        return kRefused;
    }
    // Left before the records were committed, or cut short: they are all in the current phrase.
    if (std::filesystem::exists(pendingFile, ec) && !dryRun) {
        files.Remove(pendingFile);
    }
    const auto typed = ReadNewKeyPhrase(oldPhrase);
    if (!typed) {
        return ExitCodeOf(typed.error());
    }
    const Text* newPhrase = &typed.value();
    if (dryRun) {
        for (const StoredRecord& record : *records) {
            const auto plain = CryptText(CryptMode::Decipher, oldPhrase, record.cipher);
            const auto renewed = CryptText(CryptMode::Encipher, *newPhrase, plain.value());
            const auto back = renewed ? CryptText(CryptMode::Decipher, *newPhrase, renewed.value()) : renewed;
            if (!back || back.value() != plain.value()) {
                Complain(ProblemLine({record.number, record.id, "would not decipher under the new key phrase", false}));
                return kStoreFailed;
            }
        }
        std::printf("dry run, nothing changed: rekey would encipher the %zu records anew with the new key phrase "
                    "and write it as KeyPhrase into %s\n",
                    records->size(), Shown(settingsFile).c_str());
        return kDone;
    }

    std::string error;
    const auto content = ReadWhole(settingsFile, error);
    if (!content) {
        Complain(Shown(settingsFile) + " cannot be read: " + error);
        return kStoreFailed;
    }
    const SettingsOwnership ownership = OwnershipOf(settingsFile, file);
    if (auto replaceable = CanReplace(files, pendingFile, settingsFile, *content, ownership); !replaceable) {
        Complain("nothing was changed: " + replaceable.error().description);
        return kStoreFailed;
    }
    // The new settings are durable beside the old ones before the first record changes.
    const auto writePending = [&](const std::vector<StoredRecord>& renewed) -> Status {
        const auto pendingContent = PendingSettingsContent(*content, *newPhrase, RecordsCheckValue(renewed));
        if (!files.WriteDurably(pendingFile, pendingContent, ownership, error) ||
            !files.SyncFolder(pendingFile.parent_path(), error)) {
            return Error{0, Shown(pendingFile) + " cannot be written: " + error};
        }
        return {};
    };
    std::size_t count = 0;
    if (auto done = Reencipher(*module.UserRecords, oldPhrase, *newPhrase, writePending, count); !done) {
        files.Remove(pendingFile);
        Complain("nothing was changed: " + codepage::ToUtf8(done.error().description));
        return kStoreFailed;
    }
    if (!MoveIntoPlace(files, pendingFile, settingsFile)) {
        return kStoreFailed;
    }
    std::printf("%zu records enciphered with the new key phrase; %s holds it\n", count, Shown(settingsFile).c_str());
    SayWhatIsNext(arguments, module, settingsLink, settingsFile);
    return kDone;
}

} // namespace

ExitCode RunRekey(const Arguments& arguments) {
    return RunRekey(arguments, SystemSettingsFiles());
}

ExitCode RunRekey(const Arguments& arguments, SettingsFiles& files) {
    ConsoleWindowing windowing;
    return RunOnTarget(arguments, windowing, [&](AccessModule& module) { return Rekey(arguments, module, files); });
}

} // namespace tallowick::admin
