// ReadUser runs its store reads as one read transaction: none is left open after any return,
// none is held while a read-error box waits for the user, and a caller's own transaction
// stays open.
#include "records/UserRecords.h"

#include "support/UserFileFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tallowick {
namespace {

using testing::FixtureUser;
using testing::ModuleFixture;

const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"};

// Another instance on the same file that wants to write at once, without waiting.
int WriteFromElsewhere(const std::filesystem::path& file, const char* sql) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(raw, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_close(raw);
    return rc;
}

struct LookupCase {
    const char* name;
    bool forCurrentUser;
    Text id;
    bool found;
};

class ReadUserLeavesNoTransaction : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ReadUserLeavesNoTransaction, AndAnotherInstanceCanWriteAtOnce) {
    ModuleFixture fixture({kAdmin});
    const LookupCase& lookup = GetParam();
    fixture.module.CurrentUserID = lookup.id;
    Text info = lookup.id;
    EXPECT_EQ(
        ReadUser(fixture.module, lookup.forCurrentUser, lookup.forCurrentUser ? fixture.module.CurrentUserID : info)
            .found(),
        lookup.found);
    EXPECT_EQ(sqlite3_get_autocommit(fixture.database->get()), 1);
    EXPECT_EQ(WriteFromElsewhere(fixture.UserFile(), "CREATE TABLE Elsewhere(x)"), SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryReturn, ReadUserLeavesNoTransaction,
                         ::testing::Values(LookupCase{"CurrentUserFound", true, "ADMIN", true},
                                           LookupCase{"CurrentUserAbsent", true, "NOBODY", false},
                                           LookupCase{"InfoFound", false, "ADMIN", true},
                                           LookupCase{"InfoAbsent", false, "NOBODY", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadUserLocks, EmptyTableLeavesNoTransaction) {
    ModuleFixture fixture({});
    fixture.module.CurrentUserID = "ADMIN";
    EXPECT_FALSE(ReadUser(fixture.module, true, fixture.module.CurrentUserID));
    EXPECT_EQ(sqlite3_get_autocommit(fixture.database->get()), 1);
}

TEST(ReadUserLocks, ReadErrorBoxHoldsNoLockOnTheFile) {
    ModuleFixture fixture({kAdmin});
    // The record count fails once its table is gone, after the move to the last record read
    // the file inside the same lookup.
    ASSERT_EQ(WriteFromElsewhere(fixture.UserFile(), "DROP TABLE PasswordsRecordCount"), SQLITE_OK);
    int writeDuringBox = -1;
    fixture.windowing.onBox = [&](const testing::ShownBox&) {
        writeDuringBox = WriteFromElsewhere(fixture.UserFile(), "CREATE TABLE DuringBox(x)");
    };
    fixture.module.CurrentUserID = "ADMIN";
    EXPECT_FALSE(ReadUser(fixture.module, true, fixture.module.CurrentUserID));
    ASSERT_EQ(fixture.windowing.boxes.size(), 1u);
    EXPECT_EQ(fixture.windowing.boxes[0].prompt, "Read Error Occurred. no such table: PasswordsRecordCount");
    EXPECT_EQ(writeDuringBox, SQLITE_OK);
}

TEST(ReadUserLocks, CallersTransactionStaysOpen) {
    ModuleFixture fixture({kAdmin});
    RecordSet& records = *fixture.module.UserRecords;
    ASSERT_TRUE(records.BeginTransaction());
    fixture.module.CurrentUserID = "ADMIN";
    EXPECT_TRUE(ReadUser(fixture.module, true, fixture.module.CurrentUserID));
    EXPECT_EQ(sqlite3_get_autocommit(fixture.database->get()), 0);
    ASSERT_TRUE(records.AddNew());
    ASSERT_TRUE(records.SetValue("UserID", "LATER"));
    ASSERT_TRUE(records.Update());
    records.RollbackTransaction();
    ASSERT_TRUE(records.FindFirst("LATER"));
    EXPECT_TRUE(records.NoMatch());
}

} // namespace
} // namespace tallowick
