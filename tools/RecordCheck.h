// What check reports about user records: a Password that does not decipher into a well-formed
// PasswordText, IDs twice under the case-insensitive match, IDs and names beyond the limits.
// Shared with import, which must not bring in what check would refuse.
#pragma once

#include "records/PasswordText.h"
#include "text/Outcome.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallowick::admin {

struct StoredRecord {
    long number = 0; // 1 for the first record in the store's order
    Text id;
    Text name;
    Text cipher;
};

struct RecordProblem {
    long number = 0;
    Text id;
    Text what;
    // The Password field gave no well-formed PasswordText: the sign of a wrong key phrase.
    bool undeciphered = false;
};

// Notes, when asked for, are what the program reads safely but an administrator should know:
// an expiry that can mean several dates, of which the earliest counts.
std::vector<RecordProblem> FindProblems(const std::vector<StoredRecord>& records, const Text& keyPhrase,
                                        std::vector<RecordProblem>* notes = nullptr);

// FindProblems one record at a time, for a command that walks the records instead of holding
// them; each record is kept only as far as its ID is the first of its kind.
class RecordChecker {
public:
    explicit RecordChecker(Text keyPhrase, std::vector<RecordProblem>* notes = nullptr);
    void Check(const StoredRecord& record);

    std::vector<RecordProblem> problems;

private:
    struct FirstID {
        Text folded;
        long number = 0;
        Text id;
    };
    struct Slot {
        std::size_t hash = 0; // 0 for a free slot, never 0 otherwise
        std::size_t first = 0;
    };
    const FirstID* FirstWith(Text folded, const StoredRecord& record);

    Text keyPhrase_;
    std::vector<RecordProblem>* notes_;
    std::vector<FirstID> firsts_;
    std::vector<Slot> slots_;
};

// The problem FindProblems gives a record whose Password does not decipher into a well-formed
// PasswordText, or nothing; `plain` is its Password deciphered. Cheaper than FindProblems for
// a command that needs only this: the dates are read only where the level is not one.
std::optional<RecordProblem> UndecipheredProblem(const StoredRecord& record, const Outcome<PasswordFields>& read);

// "record 3 (ID JSMITH): ..." in UTF-8.
std::string ProblemLine(const RecordProblem& problem);

// True when more than half of the records do not decipher.
bool MostDoNotDecipher(const std::vector<RecordProblem>& problems, std::size_t records);

// How to set KeyPhrase for a file that was probably written with another one, in UTF-8 lines.
std::string KeyPhraseHint(const std::filesystem::path& settingsFile);

// The numbers of the records that do not decipher into a well-formed PasswordText.
std::set<long> Undeciphered(const std::vector<RecordProblem>& problems);

// Whether most records decipher with this phrase; false for no records.
bool MostDecipherWith(const std::vector<StoredRecord>& records, const Text& keyPhrase);

// Nothing unless most records do not decipher; then KeyPhraseHint, and a word on the default
// phrase where the records are in that one.
std::string KeyPhraseAdvice(const std::vector<StoredRecord>& records, const std::vector<RecordProblem>& problems,
                            const Text& keyPhrase, const std::filesystem::path& userFile);

} // namespace tallowick::admin
