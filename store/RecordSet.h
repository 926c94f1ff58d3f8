// The one record set over table Passwords: a current record that finds and moves position,
// field reads, and adds, edits and deletes that are in the file when they return.
#pragma once

#include "text/Outcome.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace tallowick {

class Database;

// Error numbers the record set raises itself (the store's own come from SQLite).
namespace recordset_error {
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kUpdateWithoutEdit = 3020;
inline constexpr long kRecordDeleted = 3167;
inline constexpr long kDataChanged = 3197;
inline constexpr long kItemNotFound = 3265;
inline constexpr long kNotRepresentable = 3163;
inline constexpr long kDuplicateID = 3022;
} // namespace recordset_error

struct UserRow {
    std::int64_t rowid = 0;
    Text userID;
    Text userName;
    Text password;
};

// Every store offers this record set; the user-record procedures and the dialogs see no other.
class RecordSet {
public:
    virtual ~RecordSet() = default;

    // The first record, in the store's order, whose UserID equals userID ignoring letter
    // case across the code page; the ID is a bound value, never part of the SQL.
    virtual Status FindFirst(const Text& userID) = 0;
    virtual bool NoMatch() const = 0;

    virtual Status MoveFirst() = 0;
    virtual Status MoveLast() = 0;
    virtual Status MoveNext() = 0;
    // True past the last record, and at once for an empty table. Named for EOF, which the C
    // library already defines as a macro.
    virtual bool Eof() const = 0;

    virtual Outcome<long> RecordCount() = 0;

    // The value of UserID, UserName or Password of the current record (or of the record
    // being added or edited).
    virtual Outcome<Text> Fields(std::string_view name) const = 0;

    virtual Status AddNew() = 0;
    virtual Status Edit() = 0;
    virtual Status SetValue(std::string_view name, const Text& value) = 0;
    // Stores the record begun by AddNew or Edit; it is in the store when this returns. An edit
    // fails when the record was deleted or changed by another instance since it was read; an
    // add fails when a record with that ID (ignoring letter case) exists, even one another
    // instance added a moment ago.
    virtual Status Update() = 0;
    virtual Status Delete() = 0;

    // Whether finds use the folded-ID index (false on a file that could not be given it).
    virtual bool HasLookupIndex() const = 0;

    // Lets the reads up to EndReads share one read transaction where the store has them, so a
    // lookup of several steps locks the file once, not once per step. Inside a transaction
    // begun by BeginTransaction both do nothing; so do stores that gain nothing by them.
    virtual Status BeginReads() { return {}; }
    // BeginReads for a lookup that moves to the last record, counts, then finds this ID: a
    // store that pays a round trip per read may answer all three with the first, from one
    // snapshot. EndReads ends it.
    virtual Status BeginLookup(const Text& userID) {
        (void)userID;
        return BeginReads();
    }
    virtual void EndReads() {}
    // Announces a rewrite of an existing record: FindFirst(userID) comes next and, when it
    // matches, Edit, SetValue of UserName and Password to these values, and Update. A store that
    // pays a round trip per step may make the change with the find, in one statement; Update
    // then confirms it. Only a caller that goes on to Update whenever the find matches may
    // announce it. Any other step than that FindFirst forgets the announcement.
    virtual void AnnounceRewrite(const Text& userID, const Text& userName, const Text& password) {
        (void)userID;
        (void)userName;
        (void)password;
    }
    // Groups the updates and deletes that follow into one unit that lands whole or not at all,
    // for the tools that import or add many users at once.
    virtual Status BeginTransaction() = 0;
    virtual Status CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
};

// Rolls back unless Commit succeeded.
class RecordSetTransaction {
public:
    explicit RecordSetTransaction(RecordSet& records) : records_(records) {}
    RecordSetTransaction(const RecordSetTransaction&) = delete;
    RecordSetTransaction& operator=(const RecordSetTransaction&) = delete;
    ~RecordSetTransaction() {
        if (open_) {
            records_.RollbackTransaction();
        }
    }
    Status Begin() {
        auto status = records_.BeginTransaction();
        open_ = status.ok();
        return status;
    }
    Status Commit() {
        auto status = records_.CommitTransaction();
        open_ = open_ && !status.ok();
        return status;
    }

private:
    RecordSet& records_;
    bool open_ = false;
};

// Opens the record set over table "Passwords"; fails when the table or one of its three
// fields is missing. Gives the file its lookup index and record counter when it lacks them.
Outcome<std::unique_ptr<RecordSet>> CreateDynaset(std::shared_ptr<Database> database, std::string_view table);

} // namespace tallowick
