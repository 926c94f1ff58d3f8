// The narrow interface between the record set and a store: the few reads and writes of table
// Passwords that each store answers in its own SQL. Texts go both ways as the store's UTF-8
// bytes; the record set converts to the code page only what its caller asks for, so a field
// the caller leaves alone is written back as the very bytes that were read.
#pragma once

#include "store/KeyCheck.h"
#include "store/Transaction.h"
#include "text/Outcome.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tallowick {

// A row's key in the store: the rowid of the user file, the RecordID on the server. Walks go
// in key order, and the first row of an ID is the one with the lowest key.
using RowKey = std::int64_t;

// A row as the store holds it.
struct StoredRow {
    RowKey key = 0;
    std::string userID;
    std::string userName;
    std::string password;
    // False when a walk left the password in the store; PasswordOf reads it when asked for.
    bool passwordRead = true;
};

// A lookup answered by one statement from one snapshot: whether the table has a row (the last
// one, read only when asked for), the count where it can be believed, the first row of the ID.
struct LookupAnswer {
    bool anyRow = false;
    std::optional<long> count;
    std::optional<StoredRow> match;
};

class UserTable : public Transactional {
public:
    virtual ~UserTable() = default;

    // The reads that give one row fill every member of row and say true; when there is no such
    // row, or on an error, they leave row as it was.

    // The first row whose UserID, folded as the code page's UCase does it, is foldedID (UTF-8).
    virtual Outcome<bool> FindFirst(const std::string& foldedID, StoredRow& row) = 0;
    virtual Outcome<bool> Last(StoredRow& row) = 0;

    // The row after key `after`; false past the last row. Until LeaveWalk, each call is given
    // the key of the row the call before gave, so a store may read rows ahead and give them
    // from there, reusing row's buffers.
    virtual Outcome<bool> NextRow(RowKey after, StoredRow& row) = 0;
    // Drops whatever the walk read ahead: the next NextRow sees the table as it is then.
    virtual void LeaveWalk() = 0;
    // The password of a row that NextRow gave without it; nothing when the row is gone.
    virtual Outcome<std::optional<std::string>> PasswordOf(RowKey key) = 0;

    // The number of rows; a kept counter of 0 or less is never believed over the table.
    virtual Outcome<long> Count() = 0;

    // Adds the row (its key is the store's to choose) unless a row with this folded ID exists,
    // tested in the same statement; false when one does.
    virtual Outcome<bool> Insert(const StoredRow& row, const std::string& foldedID) = 0;
    // Sets UserName and Password of the row `read` describes, if it still holds the bytes read;
    // false when it is gone or changed. The UserID of a stored row is never rewritten.
    virtual Outcome<bool> Rewrite(const StoredRow& read, const std::string& userName, const std::string& password) = 0;
    virtual Outcome<bool> Exists(RowKey key) = 0;
    // Deletes the row `read` describes; false when it is gone.
    virtual Outcome<bool> Remove(const StoredRow& read) = 0;

    // Whether finds use the folded-ID index.
    virtual bool HasLookupIndex() const = 0;
    // The reads up to EndReads form one group: one read transaction, or batches sent ahead.
    virtual Status BeginReads() = 0;
    virtual void EndReads() = 0;

    // Optional: the lookup's three reads (the last row, the count, the first row of the ID) in
    // one statement, for a store that pays a round trip per read. A store that has none, or
    // cannot ask it for this ID, says no, and the record set reads step by step.
    virtual bool AnswersLookupOf(const std::string& foldedID) const {
        (void)foldedID;
        return false;
    }
    virtual Outcome<LookupAnswer> Lookup(const std::string& foldedID) {
        (void)foldedID;
        return Error{-1, "This store answers no lookup in one statement."};
    }

    // Optional: the key check kept with the rows (store/KeyCheck.h). A store without one
    // keeps none, and its writes land whatever phrase the writer holds.
    // The check kept, nothing when none is. Inside a transaction it is read as one the
    // transaction may replace, so no other instance's write comes between it and the commit.
    virtual Outcome<std::optional<KeyCheck>> ReadKeyCheck() { return std::optional<KeyCheck>(); }
    // Keeps check in place of any kept one; inside the transaction that enciphers the rows
    // anew, so that both land together.
    virtual Status WriteKeyCheck(const KeyCheck& check) {
        (void)check;
        return Error{-1, "This store keeps no key check."};
    }
    // From now on every Insert, Rewrite, Remove and FindAndRewrite lands only while the kept
    // check has this digest, or, for an empty one, while none is kept: compared inside the
    // write's own statement or transaction. A write refused so answers as one that matched
    // nothing; the record set then reads the check to tell which.
    virtual void RequireKeyDigest(const std::string& digest) { (void)digest; }

    // Optional: a rewrite announced before its find, made by the find in one statement. The
    // first row of the folded ID is given the name and password and then read, as FindFirst
    // reads it; false when no row has the ID, and nothing is written then.
    virtual bool RewritesOnFind() const { return false; }
    virtual Outcome<bool> FindAndRewrite(const std::string& foldedID, const std::string& userName,
                                         const std::string& password, StoredRow& row) {
        (void)foldedID;
        (void)userName;
        (void)password;
        (void)row;
        return Error{-1, "This store makes no rewrite with its find."};
    }
};

} // namespace tallowick
