// Adding, editing and deleting through the record set: what lands in the file, what another
// connection's change does to an edit in progress, and the record set's own error values.
#include "StoreTestKit.h"
#include "support/TempFolder.h"

#include "store/RecordSet.h"
#include "store/SqliteStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tallowick::testing {
namespace {

using Rows = std::vector<std::string>;
using namespace recordset_error;

// Sets up a user file with two known rows, ADMIN and JSMITH, and an open record set on it, fresh
// for each test. The tests change records through the record set and then compare the file's rows,
// read by a separate query, with a full expected list, so a row that should not have been touched
// also shows. The parameterized fixtures below derive from this one and start from the same two
// rows.
class Edits : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here makes GoogleTest skip the test body, so the tests can use the
        // record set without checking it for null.
        ASSERT_TRUE(CreateUserFile(file).ok());
        records = OpenRecordSet(file);
        ASSERT_TRUE(records);
        ASSERT_TRUE(AddRecord(*records, "ADMIN", "SYSTEM ADMINISTRATOR", "0A1B"));
        ASSERT_TRUE(AddRecord(*records, "JSMITH", "JOHN SMITH", "0C2D"));
    }
    // Reads by file path and not through the record set, so it shows what has reached the file.
    // Each row becomes one string with the columns joined by a bar and NULL shown as <null>; rowid
    // order keeps added rows last.
    Rows Stored() const { return Query(file, "SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid"); }

    // The order of these members matters: the path is built from the folder, and the record set,
    // declared last, is destroyed before the folder.
    TempFolder folder;
    std::filesystem::path file = folder / "password.mdb";
    std::unique_ptr<RecordSet> records;
};

TEST_F(Edits, AddNewAndUpdateWritesTheThreeTexts) {
    // The name goes in as one code page byte, C1, and is expected back from the file as the UTF-8
    // letter Á. The hex escape ends at the L, which is not a hex digit.
    ASSERT_TRUE(AddRecord(*records, "MGR01", "MARIA GONZ\xC1LEZ", "0E3F"));
    EXPECT_EQ(Stored(),
              (Rows{"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN SMITH|0C2D", "MGR01|MARIA GONZÁLEZ|0E3F"}));
}

TEST_F(Edits, EditAndUpdateRewritesNameAndPasswordAndKeepsTheID) {
    ASSERT_TRUE(records->FindFirst("jsmith"));
    ASSERT_TRUE(records->Edit());
    ASSERT_TRUE(records->SetValue("UserName", "JOHN Q SMITH"));
    ASSERT_TRUE(records->SetValue("Password", "0999"));
    // During an edit, reading a field gives the pending value, before anything is written.
    EXPECT_EQ(records->Fields("UserName").value(), "JOHN Q SMITH");
    ASSERT_TRUE(records->Update());
    // The record stays current after Update and shows the new values, so no second find is needed.
    EXPECT_EQ(records->Fields("Password").value(), "0999");
    EXPECT_EQ(Stored(), (Rows{"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN Q SMITH|0999"}));

    // A second edit of the same record starts from what the first one wrote.
    ASSERT_TRUE(records->Edit());
    // The first update's own write must not be taken for another connection's change, which would
    // fail with kDataChanged as in EditConflict. The name set earlier has to survive, because only
    // the password is set this time.
    ASSERT_TRUE(records->SetValue("Password", "0AAA"));
    ASSERT_TRUE(records->Update());
    EXPECT_EQ(Stored(), (Rows{"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN Q SMITH|0AAA"}));
}

TEST_F(Edits, DeleteRemovesTheCurrentRecordOnly) {
    ASSERT_TRUE(records->FindFirst("ADMIN"));
    ASSERT_TRUE(records->Delete());
    EXPECT_EQ(Stored(), (Rows{"JSMITH|JOHN SMITH|0C2D"}));
    // Deleting leaves no current record. The second call must fail and must not fall through to
    // JSMITH, the row that is left.
    auto again = records->Delete();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().number, kNoCurrentRecord);
}

// One change made by another connection while an edit is open: the SQL it runs, the error Update
// must then give, and the rows left in the file. Those rows hold the other connection's change and
// none of the edit's.
struct Conflict {
    const char* name;
    const char* otherConnection;
    long number;
    const char* description;
    Rows stored;
};
void PrintTo(const Conflict& c, std::ostream* out) {
    *out << c.name;
}

// The edit under test sets only the password, yet a changed name is a conflict too, so the check
// covers more than the fields being written. The NULL case matters because in SQL a comparison
// with NULL is neither true nor false, and it must still count as a change. A missing row gets an
// error of its own.
const Conflict kConflicts[] = {
    {"NameChanged",
     "UPDATE Passwords SET UserName = 'OTHER' WHERE UserID = 'JSMITH';",
     kDataChanged,
     "The record was changed by another user since it was read; nothing was written.",
     {"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|OTHER|0C2D"}},
    {"PasswordChanged",
     "UPDATE Passwords SET Password = '0FFF' WHERE UserID = 'JSMITH';",
     kDataChanged,
     "The record was changed by another user since it was read; nothing was written.",
     {"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN SMITH|0FFF"}},
    {"NameSetToNull",
     "UPDATE Passwords SET UserName = NULL WHERE UserID = 'JSMITH';",
     kDataChanged,
     "The record was changed by another user since it was read; nothing was written.",
     {"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|<null>|0C2D"}},
    {"Deleted",
     "DELETE FROM Passwords WHERE UserID = 'JSMITH';",
     kRecordDeleted,
     "Record is deleted.",
     {"ADMIN|SYSTEM ADMINISTRATOR|0A1B"}},
};

// Edits supplies the file and the record set, WithParamInterface the conflict. SetUp runs for each
// case, so one case's SQL does not reach the next.
class EditConflict : public Edits, public ::testing::WithParamInterface<Conflict> {};

TEST_P(EditConflict, UpdateFailsAndKeepsTheOtherChange) {
    ASSERT_TRUE(records->FindFirst("JSMITH"));
    ASSERT_TRUE(records->Edit());
    ASSERT_TRUE(records->SetValue("Password", "0999"));
    // This has to come after FindFirst and Edit, so that the record set still holds the old
    // values. That it succeeds also shows that an open edit does not lock others out of the file.
    ASSERT_TRUE(RunShell(file, GetParam().otherConnection));
    auto status = records->Update();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().number, GetParam().number);
    EXPECT_EQ(status.error().description, GetParam().description);
    EXPECT_EQ(Stored(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditConflict, ::testing::ValuesIn(kConflicts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Edits, DeletingARecordAnotherConnectionDeletedFails) {
    ASSERT_TRUE(records->FindFirst("JSMITH"));
    ASSERT_TRUE(RunShell(file, "DELETE FROM Passwords WHERE UserID = 'JSMITH';"));
    // The record set still has a current record here, only its row is gone. That is why the error
    // is kRecordDeleted and not the kNoCurrentRecord that a second Delete on the same record set
    // gives.
    auto status = records->Delete();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().number, kRecordDeleted);
    EXPECT_EQ(status.error().description, "Record is deleted.");
    EXPECT_EQ(Stored(), (Rows{"ADMIN|SYSTEM ADMINISTRATOR|0A1B"}));
}

// A step taken while an AddNew is pending. It must succeed itself and drop the pending record.
struct Abandon {
    const char* name;
    std::function<Status(RecordSet&)> next;
    // Whether the step begins an edit of its own, of the record that was current.
    bool beginsEdit = false;
};
void PrintTo(const Abandon& c, std::ostream* out) {
    *out << c.name;
}

const Abandon kAbandons[] = {
    {"MoveFirst", [](RecordSet& r) { return r.MoveFirst(); }},
    {"MoveLast", [](RecordSet& r) { return r.MoveLast(); }},
    {"MoveNext", [](RecordSet& r) { return r.MoveNext(); }},
    {"FindFirst", [](RecordSet& r) { return r.FindFirst("ADMIN"); }},
    {"Edit", [](RecordSet& r) { return r.Edit(); }, true},
};

class AbandonedAddNew : public Edits, public ::testing::WithParamInterface<Abandon> {};

TEST_P(AbandonedAddNew, IsDroppedByTheNextMoveFindOrBegin) {
    ASSERT_TRUE(records->FindFirst("ADMIN"));
    ASSERT_TRUE(records->AddNew());
    ASSERT_TRUE(records->SetValue("UserID", "PENDING"));
    ASSERT_TRUE(records->SetValue("UserName", "NEVER SAVED"));
    // ADMIN was made current before AddNew, so MoveNext has a record to start from and Edit has
    // one to edit.
    ASSERT_TRUE(GetParam().next(*records));
    if (GetParam().beginsEdit) {
        EXPECT_EQ(records->Fields("UserID").value(), "ADMIN");
        // The update belongs to the edit of ADMIN. No value was set in it, so the rows stay as
        // they were; a leftover PENDING would show up in the list below.
        ASSERT_TRUE(records->Update());
    } else {
        auto status = records->Update();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().number, kUpdateWithoutEdit);
    }
    EXPECT_EQ(Stored(), (Rows{"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN SMITH|0C2D"}));
    auto count = records->RecordCount();
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), 2);
}

INSTANTIATE_TEST_SUITE_P(Steps, AbandonedAddNew, ::testing::ValuesIn(kAbandons),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Edits, ASecondAddNewStartsAnEmptyRecord) {
    ASSERT_TRUE(records->AddNew());
    ASSERT_TRUE(records->SetValue("UserID", "PENDING"));
    ASSERT_TRUE(records->AddNew());
    // The second AddNew clears what was set for the first, so PENDING does not carry over.
    EXPECT_EQ(records->Fields("UserID").value(), "");
    ASSERT_TRUE(records->SetValue("UserID", "GUEST"));
    ASSERT_TRUE(records->Update());
    // Fields that were never set are stored as empty texts: the row reads GUEST|| and not
    // GUEST|<null>|<null>.
    EXPECT_EQ(Stored(), (Rows{"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN SMITH|0C2D", "GUEST||"}));
}

TEST_F(Edits, UnknownFieldNamesAreRefused) {
    ASSERT_TRUE(records->FindFirst("ADMIN"));
    // The near misses are deliberate: an empty name, a real field name with a trailing blank, and
    // the name of the table.
    for (const char* name : {"Level", "", "UserID ", "Passwords"}) {
        auto read = records->Fields(name);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.error().number, kItemNotFound);
        EXPECT_EQ(read.error().description, "Item not found in this collection.");
        // Without an edit in progress SetValue would fail with kUpdateWithoutEdit, and the unknown
        // name would not be what is tested.
        ASSERT_TRUE(records->Edit());
        auto set = records->SetValue(name, "X");
        ASSERT_FALSE(set.ok()) << name;
        EXPECT_EQ(set.error().number, kItemNotFound);
    }
    // A refused SetValue leaves the edit open, so this Update succeeds and writes the record back
    // unchanged.
    ASSERT_TRUE(records->Update());
    EXPECT_EQ(Stored(), (Rows{"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN SMITH|0C2D"}));
}

TEST_F(Edits, NothingToEditWithoutACurrentRecord) {
    const struct {
        const char* name;
        std::function<void(RecordSet&)> position;
    } positions[] = {
        {"fresh record set", [](RecordSet&) {}},
        {"past the end",
         [](RecordSet& r) {
             ASSERT_TRUE(r.MoveLast());
             ASSERT_TRUE(r.MoveNext());
         }},
        {"after a delete",
         [](RecordSet& r) {
             ASSERT_TRUE(r.FindFirst("ADMIN"));
             ASSERT_TRUE(r.Delete());
         }},
    };
    for (const auto& p : positions) {
        // Each position gets its own record set, since the first case needs one that has never
        // moved: opening alone makes no record current. The file is shared, and the last case
        // removes ADMIN from it, hence the single row at the end.
        auto fresh = OpenRecordSet(file);
        ASSERT_TRUE(fresh);
        p.position(*fresh);
        auto edit = fresh->Edit();
        ASSERT_FALSE(edit.ok()) << p.name;
        EXPECT_EQ(edit.error().number, kNoCurrentRecord) << p.name;
        EXPECT_EQ(edit.error().description, "No current record.");
        // The refused Edit must not leave an edit begun, so Update and SetValue report the missing
        // edit and not the missing record.
        auto update = fresh->Update();
        ASSERT_FALSE(update.ok()) << p.name;
        EXPECT_EQ(update.error().number, kUpdateWithoutEdit);
        EXPECT_EQ(update.error().description, "Update or CancelUpdate without AddNew or Edit.");
        auto setValue = fresh->SetValue("UserName", "X");
        ASSERT_FALSE(setValue.ok()) << p.name;
        EXPECT_EQ(setValue.error().number, kUpdateWithoutEdit);
        EXPECT_EQ(fresh->Delete().error().number, kNoCurrentRecord) << p.name;
    }
    EXPECT_EQ(Stored(), (Rows{"JSMITH|JOHN SMITH|0C2D"}));
}

} // namespace
} // namespace tallowick::testing
