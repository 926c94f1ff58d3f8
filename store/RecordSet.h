// The one record set over table Passwords: a current record that finds and moves position,
// field reads, and adds, edits and deletes that are in the file when they return.
#pragma once

#include "Database.h"
#include "Outcome.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace tallowick {

// Error numbers the record set raises itself (the store's own come from SQLite).
namespace recordset_error {
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kUpdateWithoutEdit = 3020;
inline constexpr long kRecordDeleted = 3167;
inline constexpr long kDataChanged = 3197;
inline constexpr long kItemNotFound = 3265;
inline constexpr long kNotRepresentable = 3163;
} // namespace recordset_error

struct UserRow {
    std::int64_t rowid = 0;
    Text userID;
    Text userName;
    Text password;
};

class RecordSet {
public:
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
    // Stores the record begun by AddNew or Edit; it is in the file when this returns. An edit
    // fails when the record was deleted or changed by another instance since it was read.
    Status Update();
    Status Delete();

    // Whether finds use the folded-ID index (false on a file that could not be given it).
    bool HasLookupIndex() const { return indexed_; }

private:
    friend Outcome<std::unique_ptr<RecordSet>> CreateDynaset(std::shared_ptr<Database>, std::string_view);
    struct Statements;
    enum class Pending { None, AddNew, Edit };

    RecordSet(std::shared_ptr<Database> database, bool indexed);
    void LeaveWalk();
    void DropPending() { pending_ = Pending::None; }
    Status StepWalk();

    std::shared_ptr<Database> database_;
    std::unique_ptr<Statements> statements_;
    bool indexed_ = false;

    bool hasCurrent_ = false;
    UserRow current_;
    bool eof_ = false;
    bool noMatch_ = false;
    bool walking_ = false;

    Pending pending_ = Pending::None;
    UserRow buffer_;
    UserRow original_;
};

// Opens the record set over table "Passwords"; fails when the table or one of its three
// fields is missing. Gives the file its lookup index and record counter when it lacks them.
Outcome<std::unique_ptr<RecordSet>> CreateDynaset(std::shared_ptr<Database> database, std::string_view table);

} // namespace tallowick
