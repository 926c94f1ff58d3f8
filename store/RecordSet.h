// The one record set over table Passwords: a current record that finds and moves position,
// field reads, and adds, edits and deletes that are in the store when they return.
#pragma once

#include "store/Transaction.h"
#include "store/UserTable.h"
#include "text/Outcome.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tallowick {

class Database;

// Error numbers the record set raises itself (a store's own come from SQLite or the server).
namespace recordset_error {
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kUpdateWithoutEdit = 3020;
inline constexpr long kRecordDeleted = 3167;
inline constexpr long kDataChanged = 3197;
inline constexpr long kItemNotFound = 3265;
inline constexpr long kNotRepresentable = 3163;
inline constexpr long kDuplicateID = 3022;
// The legacy engine's number for a password that does not open the database: here the key
// phrase of the settings is not the one the records are in.
inline constexpr long kKeyPhraseChanged = 3031;
} // namespace recordset_error

// The record set the user-record procedures and the dialogs see, the same over every store:
// the current record, the record being added or edited, NoMatch and EOF, fields by name and
// the record set's own errors. The store behind it (store/UserTable.h) only reads and writes
// rows.
class RecordSet final : public Transactional {
public:
    explicit RecordSet(std::unique_ptr<UserTable> table);
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // The first record, in the store's order, whose UserID equals userID ignoring letter
    // case across the code page; the ID is a bound value, never part of the SQL.
    Status FindFirst(const Text& userID);
    bool NoMatch() const { return noMatch_; }

    Status MoveFirst();
    Status MoveLast();
    Status MoveNext();
    // True past the last record, and at once for an empty table. Named for EOF, which the C
    // library already defines as a macro.
    bool Eof() const { return eof_; }

    Outcome<long> RecordCount();

    // The value of UserID, UserName or Password of the current record (or of the record
    // being added or edited).
    Outcome<Text> Fields(std::string_view name) const;

    Status AddNew();
    Status Edit();
    Status SetValue(std::string_view name, const Text& value);
    // Stores the record begun by AddNew or Edit; it is in the store when this returns. An edit
    // fails when the record was deleted or changed by another instance since it was read; an
    // add fails when a record with that ID (ignoring letter case) exists, even one another
    // instance added a moment ago. A field an edit leaves as read keeps the store's own bytes.
    Status Update();
    Status Delete();

    // Whether finds use the folded-ID index (false on a file that could not be given it).
    bool HasLookupIndex() const;

    // Lets the reads up to EndReads share one read transaction where the store has them, so a
    // lookup of several steps locks the file once, not once per step. Inside a transaction
    // begun by BeginTransaction both do nothing; so do stores that gain nothing by them.
    Status BeginReads();
    // BeginReads for a lookup that moves to the last record, counts, then finds this ID: a
    // store that pays a round trip per read may answer all three with the first, from one
    // snapshot. EndReads ends it.
    Status BeginLookup(const Text& userID);
    void EndReads();
    // Announces a rewrite of an existing record: FindFirst(userID) comes next and, when it
    // matches, Edit, SetValue of UserName and Password to these values, and Update. A store that
    // pays a round trip per step may make the change with the find, in one statement; Update
    // then confirms it. Only a caller that goes on to Update whenever the find matches may
    // announce it. Any other step than that FindFirst forgets the announcement.
    void AnnounceRewrite(const Text& userID, const Text& userName, const Text& password);

    // Guards every later add, edit and delete: each lands only while the key check kept with
    // the records is that of keyPhrase, compared inside the write's own statement or
    // transaction, and fails with kKeyPhraseChanged otherwise. Records without a check (an old
    // file, another tool's) take every write, as before; rekey and init give them one.
    void GuardWrites(const Text& keyPhrase);
    // Whether the records' key check is that of keyPhrase: nothing when none is kept.
    Outcome<std::optional<bool>> KeyCheckFits(const Text& keyPhrase);
    // Keeps the check of keyPhrase with the records, in place of any kept one, and guards the
    // writes that follow with it; inside the transaction that enciphers them anew.
    Status KeepKeyCheck(const Text& keyPhrase);

    // Groups the updates and deletes that follow into one unit that lands whole or not at all,
    // for the tools that import or add many users at once.
    Status BeginTransaction() override;
    Status CommitTransaction() override;
    void RollbackTransaction() override;

private:
    enum class Pending { None, AddNew, Edit };

    // Any step but MoveNext (and the reads that do not move) ends the walk's read-ahead, so
    // the walk then sees what changed, and drops what an announced lookup read ahead.
    void LeaveWalk() {
        table_->LeaveWalk();
        ForgetLookup();
    }
    // Both run at every step of a walk, so they touch the strings only after an announcement.
    void ForgetLookup() {
        if (lookup_.announced || lookup_.found || lookup_.count || lookup_.match) {
            lookup_ = Lookup{};
        }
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
    void ForgetRewrite() {
        if (rewrite_.announced || rewrite_.made) {
            rewrite_ = Rewrite{};
        }
    }
    Status FindAndRewrite(const std::string& foldedID);
    Status Step(RowKey after);
    Status MoveLastForLookup();
    // Reads what the store left unread of the current record: the whole record after a
    // lookup's move to the last one, the password of a walk's record. Const, for Fields.
    // Inline, since a walk asks at every record and the answer is nearly always "nothing".
    Status ReadCurrent() const { return lastUnread_ && hasCurrent_ ? ReadLastRecord() : Status{}; }
    Status ReadPassword() const { return current_.passwordRead ? Status{} : ReadPasswordFromStore(); }
    Status ReadLastRecord() const;
    Status ReadPasswordFromStore() const;
    Status SaveAdd();
    Status SaveEdit();
    // Before the first guarded write: the digest the store is to require, or the refusal.
    Status ArmGuard();
    // After a guarded write matched nothing: the refusal when the key check was the cause.
    // retry is set when the check was replaced by one of the guard's own phrase, so the write
    // may run once more.
    Status GuardRefusal(bool& retry);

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

    // The phrase the writes are guarded with, and whether the store was told what to require.
    struct {
        bool on = false;
        bool armed = false;
        Text keyPhrase;
        std::optional<KeyCheck> required;
    } guard_;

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

} // namespace tallowick
