// What other tools leave in a user file: rows whose texts the code page cannot show or that are
// not even text, a record counter that disagrees with the table, and the old cipher text that a
// change must not leave behind in the file's free space.
#include "StoreTestKit.h"
#include "support/TempFolder.h"

#include "store/RecordSet.h"
#include "store/SqliteStore.h"
#include "store/UserTableSchema.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>

namespace tallowick::testing {
namespace {

using Rows = std::vector<std::string>;

class ForeignRows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateUserFile(file).ok());
        records = OpenRecordSet(file);
        ASSERT_TRUE(records);
    }
    Rows Stored() const {
        return Query(file, "SELECT typeof(UserID), UserID, UserName, Password FROM Passwords ORDER BY rowid");
    }

    TempFolder folder;
    std::filesystem::path file = folder / "password.mdb";
    std::unique_ptr<RecordSet> records;
};

// Each row as another tool wrote it, and a change through the record set: it lands, and what
// the caller left alone keeps the file's own bytes.
TEST_F(ForeignRows, ARowAnotherToolWroteCanBeEditedAndDeleted) {
    const struct {
        const char* what;
        const char* insert;
        const char* id; // as the program finds it
        Rows afterEdit;
    } cases[] = {
        {"a name outside the code page",
         "INSERT INTO Passwords VALUES('JSMITH', 'JOHN 😀 SMITH', '0A1B')",
         "JSMITH",
         {"text|JSMITH|JOHN 😀 SMITH|0999"}},
        {"a name that is a BLOB",
         "INSERT INTO Passwords VALUES('JSMITH', x'4A4F484E', '0A1B')",
         "JSMITH",
         {"text|JSMITH|JOHN|0999"}},
        {"an ID that is a BLOB",
         "INSERT INTO Passwords VALUES(x'4A534D495448', 'JOHN SMITH', '0A1B')",
         "JSMITH",
         {"blob|JSMITH|JOHN SMITH|0999"}},
        {"a name that is not UTF-8",
         "INSERT INTO Passwords VALUES('JSMITH', CAST(x'4A4FFF4E' AS TEXT), '0A1B')",
         "JSMITH",
         {"text|JSMITH|JO\xFFN|0999"}},
        {"NULL in every field but the ID",
         "INSERT INTO Passwords VALUES('JSMITH', NULL, NULL)",
         "JSMITH",
         {"text|JSMITH||0999"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RunShell(file, std::string("DELETE FROM Passwords; ") + c.insert + ";")) << c.what;
        ASSERT_TRUE(records->FindFirst(c.id)) << c.what;
        ASSERT_FALSE(records->NoMatch()) << c.what;
        ASSERT_TRUE(records->Edit()) << c.what;
        ASSERT_TRUE(records->SetValue("Password", "0999")) << c.what;
        const Status edited = records->Update();
        EXPECT_TRUE(edited) << c.what << ": " << edited.error().description;
        EXPECT_EQ(Stored(), c.afterEdit) << c.what;

        ASSERT_TRUE(records->FindFirst(c.id)) << c.what;
        const Status deleted = records->Delete();
        EXPECT_TRUE(deleted) << c.what << ": " << deleted.error().description;
        EXPECT_EQ(Stored(), Rows{}) << c.what;
    }
}

TEST_F(ForeignRows, AnEditStillRefusesARowChangedSinceItWasRead) {
    ASSERT_TRUE(RunShell(file, "INSERT INTO Passwords VALUES('JSMITH', 'JOHN 😀 SMITH', '0A1B');"));
    ASSERT_TRUE(records->FindFirst("JSMITH"));
    ASSERT_TRUE(records->Edit());
    ASSERT_TRUE(records->SetValue("Password", "0999"));
    ASSERT_TRUE(RunShell(file, "UPDATE Passwords SET UserName = 'JOHN 😃 SMITH';"));
    const Status edited = records->Update();
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().number, recordset_error::kDataChanged);
    EXPECT_EQ(Stored(), Rows{"text|JSMITH|JOHN 😃 SMITH|0A1B"});
}

// A counter of 0 or less (or none at all) with rows in the table must not make the table look
// empty: every lookup, and so every login, would fail.
TEST_F(ForeignRows, AWrongCounterNeverHidesTheRows) {
    ASSERT_TRUE(AddRecord(*records, "ADMIN", "SYSTEM ADMINISTRATOR", "0A1B"));
    ASSERT_TRUE(AddRecord(*records, "JSMITH", "JOHN SMITH", "0C2D"));
    const struct {
        const char* what;
        const char* damage;
        long count;
        const char* checkSays;
    } cases[] = {
        {"a counter of 0", "UPDATE PasswordsRecordCount SET Records = 0", 2, "0"},
        {"a negative counter", "UPDATE PasswordsRecordCount SET Records = -3", 2, "-3"},
        {"no counter row", "DELETE FROM PasswordsRecordCount", 2, ""},
        {"two counter rows", "INSERT INTO PasswordsRecordCount VALUES(2)", 2, "2,2"},
        {"a counter too high", "UPDATE PasswordsRecordCount SET Records = 7", 7, "7"},
    };
    const auto database = OpenDatabase(file).value();
    for (const auto& c : cases) {
        ASSERT_TRUE(RunShell(file, std::string("DELETE FROM PasswordsRecordCount; "
                                               "INSERT INTO PasswordsRecordCount VALUES(2); ") +
                                       c.damage + ";"))
            << c.what;
        auto count = records->RecordCount();
        ASSERT_TRUE(count) << c.what;
        EXPECT_EQ(count.value(), c.count) << c.what;

        auto state = ReadCounterState(*database);
        ASSERT_TRUE(state) << c.what;
        std::string says;
        for (const long long value : state.value().values) {
            says += (says.empty() ? "" : ",") + std::to_string(value);
        }
        EXPECT_EQ(says, c.checkSays) << c.what;
        EXPECT_EQ(state.value().records, 2) << c.what;
        EXPECT_FALSE(state.value().Agrees()) << c.what;

        ASSERT_TRUE(RepairCounter(*database)) << c.what;
        state = ReadCounterState(*database);
        EXPECT_TRUE(state && state.value().Agrees()) << c.what;
        EXPECT_EQ(records->RecordCount().value(), 2) << c.what;
        // The triggers go on counting from the mended value.
        ASSERT_TRUE(AddRecord(*records, "MGR01", "M", "0E3F")) << c.what;
        EXPECT_EQ(records->RecordCount().value(), 3) << c.what;
        ASSERT_TRUE(RunShell(file, "DELETE FROM Passwords WHERE UserID = 'MGR01';")) << c.what;
    }
    // An empty table with a counter of 0 is simply empty.
    ASSERT_TRUE(RunShell(file, "DELETE FROM Passwords;"));
    EXPECT_EQ(records->RecordCount().value(), 0);
    EXPECT_TRUE(ReadCounterState(*database).value().Agrees());
}

// Stands for a platform SQLite built without secure deletion: every connection this process
// opens starts with it off, as it would there.
int SecureDeleteOff(sqlite3* connection, const char**, const sqlite3_api_routines*) {
    return sqlite3_exec(connection, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr);
}

TEST(SecureDelete, AChangedOrDeletedCipherTextLeavesNoTraceInTheFile) {
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(SecureDeleteOff)), SQLITE_OK);
    const std::string oldCipher = "C858F835E048FF3C6A29B79C481D57AC7B485C592DC6AD67";
    const struct {
        const char* what;
        std::function<Status(RecordSet&)> change;
    } cases[] = {
        {"an edit",
         [](RecordSet& records) {
             Status status = records.FindFirst("JSMITH");
             status = status ? records.Edit() : status;
             status = status ? records.SetValue("Password", "0999") : status;
             return status ? records.Update() : status;
         }},
        {"a delete",
         [](RecordSet& records) {
             Status status = records.FindFirst("JSMITH");
             return status ? records.Delete() : status;
         }},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto file = folder / "password.mdb";
        ASSERT_TRUE(CreateUserFile(file).ok());
        {
            auto records = OpenRecordSet(file);
            ASSERT_TRUE(AddRecord(*records, "JSMITH", "JOHN SMITH", oldCipher));
        }
        ASSERT_NE(FileBytes(file).find(oldCipher), std::string::npos) << c.what;
        {
            auto records = OpenRecordSet(file);
            ASSERT_TRUE(c.change(*records)) << c.what;
        }
        EXPECT_EQ(FileBytes(file).find(oldCipher), std::string::npos) << c.what;
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(SecureDeleteOff));
}

} // namespace
} // namespace tallowick::testing
