// The record set's cursor, the same over every store: the current record, the record being
// added or edited, NoMatch and EOF, fields by name and the record set's own errors. The store
// behind it (store/UserTable.h) only reads and writes rows.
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

std::string FoldedUtf8(const Text& userID) {
    return codepage::ToUtf8(codepage::UCase(userID));
}

class Cursor final : public RecordSet {
public:
    explicit Cursor(std::unique_ptr<UserTable> table) : table_(std::move(table)) {}

    Status FindFirst(const Text& userID) override;
    bool NoMatch() const override { return noMatch_; }
    Status MoveFirst() override;
    Status MoveLast() override;
    Status MoveNext() override;
    bool Eof() const override { return eof_; }
    Outcome<long> RecordCount() override;
    Outcome<Text> Fields(std::string_view name) const override;
    Status AddNew() override;
    Status Edit() override;
    Status SetValue(std::string_view name, const Text& value) override;
    Status Update() override;
    Status Delete() override;
    bool HasLookupIndex() const override { return table_->HasLookupIndex(); }
    Status BeginReads() override { return table_->BeginReads(); }
    Status BeginLookup(const Text& userID) override;
    void EndReads() override;
    void AnnounceRewrite(const Text& userID, const Text& userName, const Text& password) override;
    Status BeginTransaction() override;
    Status CommitTransaction() override;
    void RollbackTransaction() override;

private:
    enum class Pending { None, AddNew, Edit };

    // Any step but MoveNext (and the reads that do not move) ends the walk's read-ahead, so
    // the walk then sees what changed, and drops what an announced lookup read ahead.
    void LeaveWalk() {
        table_->LeaveWalk();
        lookup_ = Lookup{};
    }
    void AtRow() {
        hasCurrent_ = true;
        lastUnread_ = false;
        eof_ = false;
    }
    void PastTheEnd() {
        hasCurrent_ = false;
        lastUnread_ = false;
        eof_ = true;
    }
    void ForgetRewrite() { rewrite_ = Rewrite{}; }
    Status FindAndRewrite(const std::string& foldedID);
    Status Step(RowKey after);
    Status MoveLastForLookup();
    // Reads what the store left unread of the current record: the whole record after a
    // lookup's move to the last one, the password of a walk's record. Const, for Fields.
    Status ReadCurrent() const;
    Status ReadPassword() const;
    Status SaveAdd();
    Status SaveEdit();

    std::unique_ptr<UserTable> table_;
    bool hasCurrent_ = false;
    // Completed by Fields when a field the store left unread is first asked for.
    mutable StoredRow current_;
    // The current record is the last one, and not even its key has been read.
    mutable bool lastUnread_ = false;
    bool eof_ = false;
    bool noMatch_ = false;

    Pending pending_ = Pending::None;
    struct {
        Text userID;
        Text userName;
        Text password;
    } buffer_;

    // What an announced lookup has read ahead; each answer is used once, then read anew.
    struct Lookup {
        bool announced = false;
        std::string foldedID;
        std::optional<long> count;
        bool found = false;
        std::optional<StoredRow> match;
    } lookup_;

    // An announced rewrite until its FindFirst, then the change that find made until Update.
    struct Rewrite {
        bool announced = false;
        std::string foldedID;
        std::string userName;
        std::string password;
        // Made by the find, on the row of this key.
        bool made = false;
        RowKey key = 0;
    } rewrite_;
};

Status Cursor::FindFirst(const Text& userID) {
    table_->LeaveWalk();
    pending_ = Pending::None;
    // A find that fails before its query runs matched nothing either.
    noMatch_ = true;
    const std::string folded = FoldedUtf8(userID);
    if (Rewrite announced = std::exchange(rewrite_, Rewrite{}); announced.announced && announced.foldedID == folded) {
        rewrite_ = std::move(announced);
        return FindAndRewrite(folded);
    }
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
Status Cursor::FindAndRewrite(const std::string& foldedID) {
    auto found = table_->FindAndRewrite(foldedID, rewrite_.userName, rewrite_.password, current_);
    if (!found || !found.value()) {
        ForgetRewrite();
        return found ? Status{} : Status(found.error());
    }
    AtRow();
    noMatch_ = false;
    rewrite_.made = true;
    rewrite_.key = current_.key;
    return {};
}

Status Cursor::Step(RowKey after) {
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

Status Cursor::MoveFirst() {
    LeaveWalk();
    ForgetRewrite();
    pending_ = Pending::None;
    return Step(std::numeric_limits<RowKey>::min());
}

Status Cursor::MoveLast() {
    table_->LeaveWalk();
    ForgetRewrite();
    pending_ = Pending::None;
    if (lookup_.announced) {
        return MoveLastForLookup();
    }
    lookup_ = Lookup{};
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
Status Cursor::MoveLastForLookup() {
    const std::string folded = std::move(lookup_.foldedID);
    lookup_ = Lookup{};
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
    lookup_.found = true;
    lookup_.foldedID = folded;
    lookup_.match = std::move(answer.value().match);
    return {};
}

Status Cursor::MoveNext() {
    ForgetRewrite();
    lookup_ = Lookup{};
    pending_ = Pending::None;
    if (eof_) {
        return NoCurrentRecord();
    }
    if (auto read = ReadCurrent(); !read) {
        return read;
    }
    // After the current (or just deleted) record, whatever ran since the last move.
    return Step(current_.key);
}

Outcome<long> Cursor::RecordCount() {
    if (lookup_.count) {
        const long count = *lookup_.count;
        lookup_.count.reset();
        return count;
    }
    return table_->Count();
}

Status Cursor::ReadCurrent() const {
    if (!lastUnread_ || !hasCurrent_) {
        return {};
    }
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

Status Cursor::ReadPassword() const {
    if (current_.passwordRead) {
        return {};
    }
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

Outcome<Text> Cursor::Fields(std::string_view name) const {
    if (pending_ != Pending::None) {
        const Text* field = FieldOf(buffer_, name);
        if (field == nullptr) {
            return ItemNotFound();
        }
        return *field;
    }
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

Status Cursor::AddNew() {
    LeaveWalk();
    ForgetRewrite();
    buffer_ = {};
    pending_ = Pending::AddNew;
    return {};
}

Status Cursor::Edit() {
    LeaveWalk();
    pending_ = Pending::None;
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    if (auto read = ReadCurrent(); !read) {
        return read;
    }
    if (auto read = ReadPassword(); !read) {
        return read;
    }
    buffer_ = {codepage::FromUtf8Lossy(current_.userID), codepage::FromUtf8Lossy(current_.userName),
               codepage::FromUtf8Lossy(current_.password)};
    pending_ = Pending::Edit;
    return {};
}

Status Cursor::SetValue(std::string_view name, const Text& value) {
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

Status Cursor::Update() {
    LeaveWalk();
    const Pending pending = pending_;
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

Status Cursor::SaveAdd() {
    const StoredRow row{0, codepage::ToUtf8(buffer_.userID), codepage::ToUtf8(buffer_.userName),
                        codepage::ToUtf8(buffer_.password)};
    auto added = table_->Insert(row, FoldedUtf8(buffer_.userID));
    if (!added) {
        return added.error();
    }
    if (!added.value()) {
        return Error{kDuplicateID, "A user with this ID exists already; nothing was written."};
    }
    return {};
}

Status Cursor::SaveEdit() {
    // A field the caller left as read keeps the store's own bytes, so that a name the code
    // page cannot show survives a change of password.
    const auto written = [](const Text& edited, const std::string& stored) {
        return edited == codepage::FromUtf8Lossy(stored) ? stored : codepage::ToUtf8(edited);
    };
    std::string name = written(buffer_.userName, current_.userName);
    std::string password = written(buffer_.password, current_.password);
    const Rewrite made = std::exchange(rewrite_, Rewrite{});
    if (made.made && made.key == current_.key && buffer_.userID == codepage::FromUtf8Lossy(current_.userID) &&
        name == current_.userName && password == current_.password) {
        // Made by the find, as announced: the record already holds these values.
        return {};
    }
    auto rewritten = table_->Rewrite(current_, name, password);
    if (!rewritten) {
        return rewritten.error();
    }
    if (rewritten.value()) {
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

Status Cursor::Delete() {
    LeaveWalk();
    ForgetRewrite();
    pending_ = Pending::None;
    if (!hasCurrent_) {
        return NoCurrentRecord();
    }
    if (auto read = ReadCurrent(); !read) {
        return read;
    }
    auto removed = table_->Remove(current_);
    if (!removed) {
        return removed.error();
    }
    hasCurrent_ = false;
    if (!removed.value()) {
        return RecordDeleted();
    }
    return {};
}

Status Cursor::BeginLookup(const Text& userID) {
    ForgetRewrite();
    lookup_ = Lookup{};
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

void Cursor::AnnounceRewrite(const Text& userID, const Text& userName, const Text& password) {
    rewrite_ = Rewrite{};
    // A store that cannot make it with the find simply runs the steps.
    if (table_->RewritesOnFind()) {
        rewrite_.announced = true;
        rewrite_.foldedID = FoldedUtf8(userID);
        rewrite_.userName = codepage::ToUtf8(userName);
        rewrite_.password = codepage::ToUtf8(password);
    }
}

void Cursor::EndReads() {
    table_->EndReads();
    lookup_ = Lookup{};
}

Status Cursor::BeginTransaction() {
    ForgetRewrite();
    lookup_ = Lookup{};
    return table_->BeginTransaction();
}

Status Cursor::CommitTransaction() {
    ForgetRewrite();
    lookup_ = Lookup{};
    return table_->CommitTransaction();
}

void Cursor::RollbackTransaction() {
    ForgetRewrite();
    LeaveWalk();
    table_->RollbackTransaction();
}

} // namespace

std::unique_ptr<RecordSet> RecordSetOver(std::unique_ptr<UserTable> table) {
    return std::make_unique<Cursor>(std::move(table));
}

} // namespace tallowick
