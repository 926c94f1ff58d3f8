// The record checks. A message never quotes the password field or a text that could hold it.
#include "tools/RecordCheck.h"

#include "records/AccessLevel.h"
#include "records/LocalDateTime.h"
#include "records/NewUserRules.h"
#include "records/PasswordText.h"
#include "text/CodePage.h"
#include "tools/Printable.h"
#include "tools/UserFile.h"

#include <algorithm>
#include <functional>
#include <set>

namespace tallowick::admin {
namespace {

// A level or a date text from the record, marked as list marks a field: ProblemLine's escapes
// alone would show a control character and its escape typed in as text alike.
Text Quoted(const Text& text) {
    return "\"" + MarkedField(text) + "\"";
}

// "can mean 2027-01-03 or 2027-03-01"
Text Meanings(const LocalDateTimeReading& reading) {
    Text meanings = "can mean ";
    for (std::size_t i = 0; i < reading.readings.size(); ++i) {
        // The last reading is tested after the first, so one reading stands alone, two are joined
        // by "or", and three give "a, b or c".
        meanings += (i == 0 ? "" : i + 1 == reading.readings.size() ? " or " : ", ") + IsoDateText(reading.readings[i]);
    }
    return meanings;
}

// Check and UndecipheredProblem both take their wording from here, so a record is reported in the
// same words by either.
Text CipherFailure(const Error& error) {
    return "the Password field does not decipher: " + error.description;
}

Text TooFewBars(const PasswordFields& fields) {
    return "the Password field does not decipher into a PasswordText (" + std::to_string(fields.bars) +
           " \"|\" where 3 are needed)";
}

constexpr const char* kNoLevelNoDate =
    "the Password field does not decipher into a PasswordText (no level and no date-time)";

// Adds either one problem marked undeciphered, or one unmarked problem for each field that does
// not read. The early returns keep the two kinds apart, so a record that counts as undeciphered
// gets no further complaints about its fields.
void CheckDeciphered(const StoredRecord& record, const PasswordFields& fields, std::vector<RecordProblem>& problems,
                     std::vector<RecordProblem>* notes) {
    const auto add = [&](Text what, bool undeciphered) {
        problems.push_back({record.number, record.id, std::move(what), undeciphered});
    };
    if (fields.bars < 3) {
        add(TooFewBars(fields), true);
        return;
    }
    const bool levelOk = IsOfferedLevel(fields.level);
    const bool lastChangeOk = ReadLocalDateTimeText(fields.lastChange).has_value();
    const LocalDateTimeReading expiry = ReadLocalDateTime(fields.expires);
    const bool expiresOk = expiry.readable();
    // One readable field of the three is enough to take the phrase as right: a record with level 9
    // and a good expiry is reported for its level but does not count towards a wrong key phrase.
    if (!levelOk && !lastChangeOk && !expiresOk) {
        add(kNoLevelNoDate, true);
        return;
    }
    if (!levelOk) {
        add("the level " + Quoted(fields.level) + " is not 1 to 5", false);
    }
    if (!lastChangeOk) {
        add("the last change " + Quoted(fields.lastChange) + " does not read back as a date-time", false);
    }
    if (!expiresOk) {
        add("the expiry " + Quoted(fields.expires) + " does not read back as a date-time", false);
    }
    // Only the expiry: the last change is shown, never counted with.
    if (notes && expiry.ambiguous()) {
        notes->push_back({record.number, record.id,
                          "the expiry " + Quoted(fields.expires) + " " + Meanings(expiry) + "; the earliest counts",
                          false});
    }
}

} // namespace

// The number of slots has to stay a power of two, because FirstWith takes a slot from a hash by
// masking with the size less one. Doubling keeps it so.
RecordChecker::RecordChecker(Text keyPhrase, std::vector<RecordProblem>* notes)
    : keyPhrase_(std::move(keyPhrase)), notes_(notes), slots_(1024) {}

// The first record of each ID under the case-insensitive match, in one table of slots probed
// in turn: a tree or a node per ID costs a cache miss at every step among a million IDs.
const RecordChecker::FirstID* RecordChecker::FirstWith(Text folded, const StoredRecord& record) {
    // At least half of the slots stay free, which keeps the probes short and lets the search below
    // end at a free slot. With 1024 slots and 512 IDs held, 2 * 513 is more than 1024, so the
    // table grows to 2048 before the next lookup.
    if (2 * (firsts_.size() + 1) > slots_.size()) {
        std::vector<Slot> grown(2 * slots_.size());
        for (const Slot& slot : slots_) {
            if (slot.hash != 0) {
                // The stored hash is enough to place the slot again; the texts in firsts_ are
                // neither read nor moved, and the indexes into them stay right.
                std::size_t at = slot.hash & (grown.size() - 1);
                while (grown[at].hash != 0) {
                    at = (at + 1) & (grown.size() - 1);
                }
                grown[at] = slot;
            }
        }
        slots_ = std::move(grown);
    }
    // The lowest bit is set so that no hash is 0, the mark of a free slot. Hashes 6 and 7 both
    // become 7, which does no harm because the folded texts are compared as well.
    const std::size_t hash = std::hash<Text>{}(folded) | 1;
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
        Slot& slot = slots_[at];
        if (slot.hash == 0) {
            // The index is taken before the push_back, when the size is still the position the new
            // entry will get.
            slot = {hash, firsts_.size()};
            firsts_.push_back({std::move(folded), record.number, record.id});
            return nullptr;
        }
        if (slot.hash == hash && firsts_[slot.first].folded == folded) {
            // The pointer leads into firsts_ and holds only until a later call adds an ID there;
            // Check uses it at once.
            return &firsts_[slot.first];
        }
    }
}

// A Password that fails does not end the check: the ID and the name are still looked at, so one
// record can add several problems.
void RecordChecker::Check(const StoredRecord& record) {
    const auto add = [&](Text what) { problems.push_back({record.number, record.id, std::move(what), false}); };
    const auto fields = DecipherPasswordFields(keyPhrase_, record.cipher);
    if (!fields) {
        problems.push_back({record.number, record.id, CipherFailure(fields.error()), true});
    } else {
        CheckDeciphered(record, fields.value(), problems, notes_);
    }
    // A repeated ID is not entered again, so a third record with it is also reported against the
    // first, not the second.
    if (const FirstID* first = FirstWith(codepage::UCase(record.id), record)) {
        add("the same ID as record " + std::to_string(first->number) + " (" + MarkedField(first->id) + ")");
    }
    // Both limits are themselves allowed.
    if (record.id.size() < kMinIDLength || record.id.size() > kMaxIDLength) {
        add("the ID has " + std::to_string(record.id.size()) + " characters; IDs have " + std::to_string(kMinIDLength) +
            " to " + std::to_string(kMaxIDLength));
    }
    if (record.name.size() > kMaxNameLength) {
        add("the name has " + std::to_string(record.name.size()) + " characters; names have at most " +
            std::to_string(kMaxNameLength));
    }
}

std::vector<RecordProblem> FindProblems(const std::vector<StoredRecord>& records, const Text& keyPhrase,
                                        std::vector<RecordProblem>* notes) {
    RecordChecker checker(keyPhrase, notes);
    for (const StoredRecord& record : records) {
        checker.Check(record);
    }
    // A member is not moved out by a plain return; without the move the whole list would be
    // copied.
    return std::move(checker.problems);
}

// Makes the same decisions in the same order as Check and CheckDeciphered do for the problems they
// mark undeciphered. A change to the rule in one place has to be made in the other, or commands
// would disagree on which records decipher.
std::optional<RecordProblem> UndecipheredProblem(const StoredRecord& record, const Outcome<PasswordFields>& read) {
    if (!read) {
        return RecordProblem{record.number, record.id, CipherFailure(read.error()), true};
    }
    const PasswordFields& fields = read.value();
    if (fields.bars < 3) {
        return RecordProblem{record.number, record.id, TooFewBars(fields), true};
    }
    if (!IsOfferedLevel(fields.level) && !ReadLocalDateTimeText(fields.lastChange) &&
        !ReadLocalDateTime(fields.expires).readable()) {
        return RecordProblem{record.number, record.id, kNoLevelNoDate, true};
    }
    return std::nullopt;
}

std::string ProblemLine(const RecordProblem& problem) {
    // The ID is marked here, but the message is not: the texts quoted in it were marked when it
    // was built, and marking them again would double their backslashes. Printable runs last, over
    // the whole line, since it turns code-page text into UTF-8.
    return Printable("record " + std::to_string(problem.number) + " (" + MarkedField(problem.id) +
                     "): " + problem.what);
}

std::set<long> Undeciphered(const std::vector<RecordProblem>& problems) {
    // A set, so that a record counts once by its number however many problems carry it.
    std::set<long> undeciphered;
    for (const RecordProblem& problem : problems) {
        if (problem.undeciphered) {
            undeciphered.insert(problem.number);
        }
    }
    return undeciphered;
}

bool MostDoNotDecipher(const std::vector<RecordProblem>& problems, std::size_t records) {
    // Doubling the count avoids the rounding of a halved total: 3 of 5 gives 6 > 5 and is most,
    // while 2 of 4 gives 4 > 4 and is not.
    return records > 0 && Undeciphered(problems).size() * 2 > records;
}

bool MostDecipherWith(const std::vector<StoredRecord>& records, const Text& keyPhrase) {
    // Exactly half undeciphered still passes here. This runs the full check over all the records,
    // so each call costs a deciphering of every one.
    return !records.empty() && !MostDoNotDecipher(FindProblems(records, keyPhrase), records.size());
}

std::string KeyPhraseHint(const std::filesystem::path& settingsFile) {
    return "Most records do not decipher: the file was probably written with another key phrase.\n"
           "Set the phrase that wrote it as KeyPhrase in " +
           Shown(settingsFile) + ":\n    [Tallowick]\n    KeyPhrase=the phrase that wrote the file\n";
}

std::string KeyPhraseAdvice(const std::vector<StoredRecord>& records, const std::vector<RecordProblem>& problems,
                            const Text& keyPhrase, const std::filesystem::path& userFile) {
    if (!MostDoNotDecipher(problems, records.size())) {
        return {};
    }
    const auto settingsFile = SettingsFileBeside(userFile);
    std::string advice = KeyPhraseHint(settingsFile);
    // The default phrase is tried only when it is not the one that has just failed, and only here,
    // after most records were found undeciphered, because the trial goes through all the records
    // once more.
    if (keyPhrase != kDefaultKeyPhrase && MostDecipherWith(records, kDefaultKeyPhrase)) {
        advice += "The records decipher with the default key phrase. Remove KeyPhrase from " + Shown(settingsFile) +
                  " to read them, then \"tallowick-admin rekey\" gives them a phrase of the site's own.\n";
    }
    return advice;
}

} // namespace tallowick::admin
