// The record set's cursor over a store's table: what the caller sees stays here, what the
// store reads and writes goes through store/UserTable.h.
#include "store/RecordSet.h"

#include "store/UserTable.h"
#include "text/CodePage.h"

#include <limits>
#include <optional>
#include <utility>

namespace tallowick {

using namespace recordset_error;

namespace {

Error ItemNotFound() {
    return Error{kItemNotFound, "Item not found in this collection."};
}
Error NoCurrentRecord() {
    return Error{kNoCurrentRecord, "No current record."};
}
Error UpdateWithoutEdit() {
    return Error{kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit."};
}
Error RecordDeleted() {
    return Error{kRecordDeleted, "Record is deleted."};
}
// Returned only before a write has run or after the store answered that a write changed nothing,
// which is why the text can say nothing was written.
Error KeyPhraseChanged() {
    return Error{kKeyPhraseChanged,
                 "The records are enciphered with another key phrase than the one this program read from its "
                 "settings: they were enciphered anew (rekey) since. Nothing was written. Start the program again "
                 "with the current tallowick.ini; on a server, this workstation's tallowick.ini needs the new "
                 "KeyPhrase first."};
}

// When no check is kept the digest is empty, so the store is told of both cases through the same
// call.
std::string RequiredDigest(const std::optional<KeyCheck>& check) {
    return check ? check->digest : std::string();
}

// One lookup by name serves both the stored row with its UTF-8 strings and the edit buffer with
// its Text values, const or not. Names match exactly, case included; another name gives null,
// which the callers turn into ItemNotFound.
template <typename Row> auto* FieldOf(Row& row, std::string_view name) {
    using Field = decltype(&row.userID);
    if (name == "UserID") {
        return &row.userID;
    }
    if (name == "UserName") {
        return &row.userName;
    }
    if (name == "Password") {
        return &row.password;
    }
    return static_cast<Field>(nullptr);
}

// Folding comes before the conversion because UCase works on Text. Finds, lookups, announced
// rewrites and inserts all take their folded ID from here, so that they can be compared as plain
// strings.
std::string FoldedUtf8(const Text& userID) {
    return codepage::ToUtf8(codepage::UCase(userID));
}

} // namespace

// Takes ownership of the table. The methods call it without a check, so it must not be null.
RecordSet::RecordSet(std::unique_ptr<UserTable> table) : table_(std::move(table)) {}

// Defined here because destroying the unique_ptr needs UserTable as a complete type.
RecordSet::~RecordSet() = default;

bool RecordSet::HasLookupIndex() const {
    return table_->HasLookupIndex();
}

Status RecordSet::BeginReads() {
    return table_->BeginReads();
}

// Answers by one of three routes: the announced rewrite, the match kept by the lookup, or a query
// of its own. Finding nothing still returns success; the caller learns it from noMatch_.
Status RecordSet::FindFirst(const Text& userID) {
    table_->LeaveWalk();
    pending_ = Pending::None;
    // A find that fails before its query runs matched nothing either.
    noMatch_ = true;
    const std::string folded = FoldedUtf8(userID);
    // Any find takes the announcement away, and only one for the same folded ID puts it back.
    // After announcing BOB, a find of ALICE drops it, and a later find of BOB is a plain one.
    if (Rewrite announced = std::exchange(rewrite_, Rewrite{}); announced.announced && announced.foldedID == folded) {
        rewrite_ = std::move(announced);
        return FindAndRewrite(folded);
    }
    // The kept answer serves one find; the next one for the same ID asks the store again. An empty
    // match leaves noMatch_ set without a query.
    if (lookup_.found && lookup_.foldedID == folded) {
        // Answered by the lookup statement that moved to the last record.
        lookup_.found = false;
        if (lookup_.match) {
            current_ = std::move(*lookup_.match);
            AtRow();
            noMatch_ = false;
        }
        lookup_.match.reset();
        return {};
    }
    auto found = table_->FindFirst(folded, current_);
    if (!found) {
        return found.error();
    }
    if (found.value()) {
        AtRow();
        noMatch_ = false;
    }
    return {};
}

// The announced rewrite's find, which the store makes in one statement; the current record is
// then the record as the store holds it, and the Edit and Update that follow with the same
// values confirm what is already stored.
Status RecordSet::FindAndRewrite(const std::string& foldedID) {
    // This find also writes, so the key check has to be armed first, as before any other write.
    if (auto armed = ArmGuard(); !armed) {
        ForgetRewrite();
        return armed;
    }
    auto found = table_->FindAndRewrite(foldedID, rewrite_.userName, rewrite_.password, current_);
    // False can mean that no record has this ID or that the key check stopped the write.
    // GuardRefusal tells which; the statement is repeated at most once, whatever its second answer
    // is.
    for (bool retried = false; found && !found.value() && guard_.on && !retried; retried = true) {
        bool retry = false;
        if (auto refused = GuardRefusal(retry); !refused) {
            ForgetRewrite();
            return refused;
        }
        if (!retry) {
            break;
        }
        found = table_->FindAndRewrite(foldedID, rewrite_.userName, rewrite_.password, current_);
    }
    // With the rewrite forgotten, a later Edit and Update write in the ordinary way instead of
    // being taken as already done.
    if (!found || !found.value()) {
        ForgetRewrite();
        return found ? Status{} : Status(found.error());
    }
    AtRow();
    noMatch_ = false;
    // SaveEdit looks at these two to recognise the Update that follows; the key ties the finished
    // rewrite to this one record.
    rewrite_.made = true;
    rewrite_.key = current_.key;
    return {};
}

// Running out of records is not an error: the status is success and PastTheEnd notes the position.
Status RecordSet::Step(RowKey after) {
    auto next = table_->NextRow(after, current_);
    if (!next) {
        return next.error();
    }
    if (next.value()) {
        AtRow();
    } else {
        PastTheEnd();
    }
    return {};
}

Status RecordSet::MoveFirst() {
    LeaveWalk();
    ForgetRewrite();
    pending_ = Pending::None;
    // The first record is the one after the smallest RowKey, so both MoveFirst and MoveNext can go
    // through Step.
    return Step(std::numeric_limits<RowKey>::min());
}

Status RecordSet::MoveLast() {
    table_->LeaveWalk();
    ForgetRewrite();
    pending_ = Pending::None;
    // Tested before ForgetLookup, which would otherwise lose the announcement.
    if (lookup_.announced) {
        return MoveLastForLookup();
    }
    ForgetLookup();
    auto last = table_->Last(current_);
    if (!last) {
        return last.error();
    }
    if (last.value()) {
        AtRow();
    } else {
        PastTheEnd();
    }
    return {};
}

// The announced lookup's one statement: it moves to the last record and keeps the count and
// the find's answer for the RecordCount and FindFirst that follow.
Status RecordSet::MoveLastForLookup() {
    // Moved out first, so that the ID outlives the ForgetLookup on the next line.
    const std::string folded = std::move(lookup_.foldedID);
    ForgetLookup();
    auto answer = table_->Lookup(folded);
    if (!answer) {
        return answer.error();
    }
    if (answer.value().anyRow) {
        // At the last record, read when its key or fields are asked for.
        current_ = StoredRow{};
        AtRow();
        lastUnread_ = true;
    } else {
        PastTheEnd();
    }
    lookup_.count = answer.value().count;
    // Means that an answer is held, not that the ID exists. With 12 records and no such ID, count
    // is 12, found is true and match is empty: RecordCount then gives 12 and FindFirst reports no
    // match, both without a query.
    lookup_.found = true;
    lookup_.foldedID = folded;
    lookup_.match = std::move(answer.value().match);
    return {};
}

Status RecordSet::MoveNext() {
    ForgetRewrite();
    ForgetLookup();
    pending_ = Pending::None;
    // Tests eof_ and not hasCurrent_, because moving on from a deleted record is allowed. With
    // keys 3, 5 and 9, deleting 5 leaves current_.key at 5, and the step goes to 9.
    if (eof_) {
        return NoCurrentRecord();
    }
    // After a lookup the last record may still be unread, and its key is needed to step from.
    if (auto read = ReadCurrent(); !read) {
        return read;
    }
    // After the current (or just deleted) record, whatever ran since the last move.
    return Step(current_.key);
}

// The lookup's count is handed out once; later calls count in the store, so they see records added
// or removed since.
Outcome<long> RecordSet::RecordCount() {
    if (lookup_.count) {
        const long count = *lookup_.count;
        lookup_.count.reset();
        return count;
    }
    return table_->Count();
}

// Reads whichever record is last now, which may differ from the one at the time of the lookup. If
// the table has been emptied since, there is no current record. Being const, it can serve Fields,
// and it fills current_ all the same.
Status RecordSet::ReadLastRecord() const {
    auto last = table_->Last(current_);
    if (!last) {
        return last.error();
    }
    if (!last.value()) {
        return NoCurrentRecord();
    }
    lastUnread_ = false;
    return {};
}

// Fetches the password alone, by key. A missing row means that the record was deleted after the
// rest of it was read.
Status RecordSet::ReadPasswordFromStore() const {
    auto password = table_->PasswordOf(current_.key);
    if (!password) {
        return password.error();
    }
    if (!password.value()) {
        return RecordDeleted();
    }
    current_.password = std::move(*password.value());
    current_.passwordRead = true;
    return {};
}

Outcome<Text> RecordSet::Fields(std::string_view name) const {
    // Between AddNew or Edit and Update the caller sees the buffer, including values set but not
    // yet saved.
    if (pending_ != Pending::None) {
        const Text* field = FieldOf(buffer_, name);
        if (field == nullptr) {
            return ItemNotFound();
        }
        return *field;
    }
    // Points into current_ and is no copy, so the late reads below fill in the very string it
    // refers to. An unknown name is reported even when there is no current record.
    const std::string* stored = FieldOf(current_, name);
    if (stored == nullptr) {
        return ItemNotFound();
    }
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    if (auto read = ReadCurrent(); !read) {
        return read.error();
    }
    if (stored == &current_.password) {
        if (auto read = ReadPassword(); !read) {
            return read.error();
        }
    }
    return codepage::FromUtf8Lossy(*stored);
}

// Needs no current record and writes nothing; the blank buffer reaches the store only through
// Update.
Status RecordSet::AddNew() {
    LeaveWalk();
    ForgetRewrite();
    buffer_ = {};
    pending_ = Pending::AddNew;
    return {};
}

// Leaves rewrite_ alone, unlike AddNew and the moves, because SaveEdit must still see that the
// find has already made the change. pending_ is cleared first, so a failed Edit leaves no edit
// open.
Status RecordSet::Edit() {
    LeaveWalk();
    pending_ = Pending::None;
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    if (auto read = ReadCurrent(); !read) {
        return read;
    }
    // The password is needed even if only the name changes: SaveEdit compares the buffer with it.
    if (auto read = ReadPassword(); !read) {
        return read;
    }
    buffer_ = {codepage::FromUtf8Lossy(current_.userID), codepage::FromUtf8Lossy(current_.userName),
               codepage::FromUtf8Lossy(current_.password)};
    pending_ = Pending::Edit;
    return {};
}

Status RecordSet::SetValue(std::string_view name, const Text& value) {
    if (pending_ == Pending::None) {
        return UpdateWithoutEdit();
    }
    Text* field = FieldOf(buffer_, name);
    if (field == nullptr) {
        return ItemNotFound();
    }
    *field = value;
    return {};
}

Status RecordSet::Update() {
    LeaveWalk();
    const Pending pending = pending_;
    // Cleared before saving, so a failed save also ends the edit; the caller must start again with
    // AddNew or Edit.
    pending_ = Pending::None;
    switch (pending) {
    case Pending::None:
        return UpdateWithoutEdit();
    case Pending::AddNew:
        return SaveAdd();
    case Pending::Edit:
        return SaveEdit();
    }
    return {};
}

// Leaves the cursor where it was: current_ is not touched, so the new record does not become the
// current one.
Status RecordSet::SaveAdd() {
    const StoredRow row{0, codepage::ToUtf8(buffer_.userID), codepage::ToUtf8(buffer_.userName),
                        codepage::ToUtf8(buffer_.password)};
    if (auto armed = ArmGuard(); !armed) {
        return armed;
    }
    const std::string folded = FoldedUtf8(buffer_.userID);
    auto added = table_->Insert(row, folded);
    for (bool retried = false; added && !added.value() && guard_.on && !retried; retried = true) {
        bool retry = false;
        if (auto refused = GuardRefusal(retry); !refused) {
            return refused;
        }
        if (!retry) {
            break;
        }
        added = table_->Insert(row, folded);
    }
    if (!added) {
        return added.error();
    }
    // GuardRefusal has by now ruled out the key check where the guard is on, so what remains is a
    // duplicate ID.
    if (!added.value()) {
        return Error{kDuplicateID, "A user with this ID exists already; nothing was written."};
    }
    return {};
}

Status RecordSet::SaveEdit() {
    // A field the caller left as read keeps the store's own bytes, so that a name the code
    // page cannot show survives a change of password.
    const auto written = [](const Text& edited, const std::string& stored) {
        return edited == codepage::FromUtf8Lossy(stored) ? stored : codepage::ToUtf8(edited);
    };
    std::string name = written(buffer_.userName, current_.userName);
    std::string password = written(buffer_.password, current_.password);
    // Spent by the first save, whether it fits or not, so that a second Edit and Update really
    // write.
    const Rewrite made = std::exchange(rewrite_, Rewrite{});
    if (made.made && made.key == current_.key && buffer_.userID == codepage::FromUtf8Lossy(current_.userID) &&
        name == current_.userName && password == current_.password) {
        // Made by the find, as announced: the record already holds these values.
        return {};
    }
    if (auto armed = ArmGuard(); !armed) {
        return armed;
    }
    // Passes the record as it was read along with the new values, so that the store can refuse if
    // the row no longer matches.
    auto rewritten = table_->Rewrite(current_, name, password);
    for (bool retried = false; rewritten && !rewritten.value() && guard_.on && !retried; retried = true) {
        bool retry = false;
        if (auto refused = GuardRefusal(retry); !refused) {
            return refused;
        }
        if (!retry) {
            break;
        }
        rewritten = table_->Rewrite(current_, name, password);
    }
    if (!rewritten) {
        return rewritten.error();
    }
    if (rewritten.value()) {
        // Keeps current_ equal to the stored row; the next Edit and Rewrite compare against it.
        current_.userName = std::move(name);
        current_.password = std::move(password);
        return {};
    }
    // Nothing matched: the record is gone, or another instance changed it since it was read.
    auto exists = table_->Exists(current_.key);
    if (!exists) {
        return exists.error();
    }
    if (exists.value()) {
        return Error{kDataChanged, "The record was changed by another user since it was read; nothing was written."};
    }
    return RecordDeleted();
}

Status RecordSet::Delete() {
    LeaveWalk();
    ForgetRewrite();
    pending_ = Pending::None;
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    if (auto read = ReadCurrent(); !read) {
        return read;
    }
    if (auto armed = ArmGuard(); !armed) {
        return armed;
    }
    auto removed = table_->Remove(current_);
    for (bool retried = false; removed && !removed.value() && guard_.on && !retried; retried = true) {
        bool retry = false;
        if (auto refused = GuardRefusal(retry); !refused) {
            return refused;
        }
        if (!retry) {
            break;
        }
        removed = table_->Remove(current_);
    }
    if (!removed) {
        return removed.error();
    }
    // The record stops being current even if someone else had removed it already, but current_.key
    // stays for MoveNext. The errors returned above leave it current.
    hasCurrent_ = false;
    if (!removed.value()) {
        return RecordDeleted();
    }
    return {};
}

// Call before MoveLast, which runs the one statement; RecordCount and FindFirst then use its
// answers. If the store cannot answer for this ID nothing is announced, and each step makes its
// own query.
Status RecordSet::BeginLookup(const Text& userID) {
    ForgetRewrite();
    ForgetLookup();
    if (auto begun = table_->BeginReads(); !begun) {
        return begun;
    }
    std::string folded = FoldedUtf8(userID);
    if (table_->AnswersLookupOf(folded)) {
        lookup_.announced = true;
        lookup_.foldedID = std::move(folded);
    }
    return {};
}

// Call just before FindFirst for the same ID, followed by Edit, SetValue and Update. A move,
// AddNew, Delete, BeginLookup or a transaction call in between drops the announcement.
void RecordSet::AnnounceRewrite(const Text& userID, const Text& userName, const Text& password) {
    rewrite_ = Rewrite{};
    // A store that cannot make it with the find simply runs the steps.
    if (table_->RewritesOnFind()) {
        rewrite_.announced = true;
        rewrite_.foldedID = FoldedUtf8(userID);
        rewrite_.userName = codepage::ToUtf8(userName);
        rewrite_.password = codepage::ToUtf8(password);
    }
}

void RecordSet::EndReads() {
    table_->EndReads();
    ForgetLookup();
}

// Only notes the phrase. Clearing armed makes the next write compare the kept check with it, even
// if an earlier phrase had passed.
void RecordSet::GuardWrites(const Text& keyPhrase) {
    guard_.on = true;
    guard_.armed = false;
    guard_.keyPhrase = keyPhrase;
    guard_.required.reset();
}

// Read when first needed, so that a program that only reads pays nothing for it; the
// comparison itself is the store's, inside each write.
Status RecordSet::ArmGuard() {
    if (!guard_.on || guard_.armed) {
        return {};
    }
    auto kept = table_->ReadKeyCheck();
    if (!kept) {
        return kept.error();
    }
    // A table without a check passes. required then stays empty, and a check added later is
    // noticed in GuardRefusal.
    if (kept.value() && !tallowick::KeyCheckFits(*kept.value(), guard_.keyPhrase)) {
        return KeyPhraseChanged();
    }
    guard_.required = std::move(kept).value();
    table_->RequireKeyDigest(RequiredDigest(guard_.required));
    // Set last, so that a failed read or a wrong phrase is examined again at the next write.
    guard_.armed = true;
    return {};
}

// Called after a write that changed nothing. An error ends the write; success with retry false
// lets the write's answer stand; success with retry true means the requirement was renewed and the
// write should run once more.
Status RecordSet::GuardRefusal(bool& retry) {
    retry = false;
    auto kept = table_->ReadKeyCheck();
    if (!kept) {
        return kept.error();
    }
    if (kept.value() == guard_.required) {
        // Not the check: the write's own answer stands.
        return {};
    }
    if (kept.value() && !tallowick::KeyCheckFits(*kept.value(), guard_.keyPhrase)) {
        return KeyPhraseChanged();
    }
    // Given a check of this very phrase since, or none: required from now on.
    guard_.required = std::move(kept).value();
    table_->RequireKeyDigest(RequiredDigest(guard_.required));
    retry = true;
    return {};
}

// Gives three answers: empty when the table keeps no check, otherwise whether the phrase fits it.
// The write guard is neither used nor changed.
Outcome<std::optional<bool>> RecordSet::KeyCheckFits(const Text& keyPhrase) {
    LeaveWalk();
    auto kept = table_->ReadKeyCheck();
    if (!kept) {
        return kept.error();
    }
    if (!kept.value()) {
        return std::optional<bool>();
    }
    return std::optional<bool>(tallowick::KeyCheckFits(*kept.value(), keyPhrase));
}

Status RecordSet::KeepKeyCheck(const Text& keyPhrase) {
    LeaveWalk();
    KeyCheck check = NewKeyCheck(keyPhrase);
    // The guard changes only after the check is stored; if writing fails, the former phrase and
    // digest stay in force.
    if (auto written = table_->WriteKeyCheck(check); !written) {
        return written;
    }
    guard_.on = true;
    guard_.armed = true;
    guard_.keyPhrase = keyPhrase;
    // The digest is handed over before the next line moves the check away.
    table_->RequireKeyDigest(check.digest);
    guard_.required = std::move(check);
    return {};
}

// Counts and matches kept from before are dropped, so reads inside the transaction ask the store.
Status RecordSet::BeginTransaction() {
    ForgetRewrite();
    ForgetLookup();
    return table_->BeginTransaction();
}

Status RecordSet::CommitTransaction() {
    ForgetRewrite();
    ForgetLookup();
    return table_->CommitTransaction();
}

void RecordSet::RollbackTransaction() {
    // A rewrite made by the find may be undone here; if still remembered, SaveEdit would skip a
    // write that is needed again.
    ForgetRewrite();
    LeaveWalk();
    table_->RollbackTransaction();
}

} // namespace tallowick
