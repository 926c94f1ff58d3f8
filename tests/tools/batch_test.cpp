// batch: lines ID:NAME:LEVEL:PASSWORD, all written in one transaction or none.
#include "records/NewPasswordText.h"
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

namespace tallowick::testing {
namespace {

// Feeds lines to the tool's batch command and checks its exit code, both outputs and the user file
// afterwards. Each test starts from a new file that holds only this administrator. Written records
// are checked by reading them back deciphered, and refusals by comparing the file's bytes before
// and after. The exit code is 1 when lines are refused and 3 when the store fails.
const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"};

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override { WriteUserFile(File(), {kAdmin}); }
    std::string File() const { return (folder / "password.mdb").string(); }
    TempFolder folder;
};

TEST_F(BatchTest, WritesEveryLineAndReportsEach) {
    // Takes the earlier time when it is made, so it must stand before the run and be stopped right
    // after it.
    Clock clock;
    const auto run =
        RunAdmin({"batch", "--file", File()}, "jdoe:Jane Doe:2:Pass:w0rd\r\n\nmmajor:Mary Major:4:Tide44x\n");
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "line 1: added JDOE\nline 3: added MMAJOR\n");
    EXPECT_EQ(run.err, "");
    // Neither the stored upper-case form nor the form as typed may be printed.
    ExpectNoSecret(run, "PASS:W0RD");
    ExpectNoSecret(run, "Pass:w0rd");
    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[1].id, "JDOE");
    EXPECT_EQ(users[1].name, "JANE DOE");
    ExpectNewPasswordText(users[1].passwordText, "PASS:W0RD", "2", clock);
    EXPECT_EQ(users[2].id, "MMAJOR");
    ExpectNewPasswordText(users[2].passwordText, "TIDE44X", "4", clock);
}

TEST_F(BatchTest, OneBadLineWritesNothingAndEveryBadLineIsNamed) {
    const std::string before = FileBytes(File());
    const auto run = RunAdmin({"batch", "--file", File()}, "jdoe:Jane Doe:2:secret1\n"
                                                           "no colons here\n"
                                                           "xy:Short:2:secret1\n"
                                                           "JDOE:Again:2:secret1\n"
                                                           "admin:Admin:5:secret1\n"
                                                           "lvl:Level:9:secret1\n"
                                                           "bar:Bar:2:sec|ret1\n"
                                                           "mmajor:Mary Major:4:Tide44x\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "line 2: not in the form ID:NAME:LEVEL:PASSWORD\n"
                       "line 3: User ID too short - minimum is  3 characters.\n"
                       "line 4: the same ID as line 1\n"
                       "line 5: user admin exists already (--yes edits existing users)\n"
                       "line 6: The level must be one of 1 to 5.\n"
                       "line 7: No \"|\" in a password.\n"
                       "tallowick-admin: nothing was written\n");
    // Comparing bytes also catches a rewrite that would leave the same rows.
    EXPECT_EQ(FileBytes(File()), before);
    ExpectNoSecret(run, "secret1");
}

TEST_F(BatchTest, YesEditsExistingUsers) {
    Clock clock;
    // The ID "admin" finds ADMIN and edits that record in place, so the file still holds one user.
    const auto run = RunAdmin({"batch", "--yes", "--file", File()}, "admin:Chief:5:Beacon12\n");
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "line 1: edited ADMIN\n");
    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, "CHIEF");
    ExpectNewPasswordText(users[0].passwordText, "BEACON12", "5", clock);
}

TEST_F(BatchTest, AFailureOfTheStoreMidwayRollsEverythingBack) {
    // The trigger lets the first two inserts through and aborts the third, so there is something
    // to roll back. It compares with upper case because IDs are stored that way.
    Sqlite(File(), "CREATE TRIGGER NoThird BEFORE INSERT ON Passwords WHEN NEW.UserID = 'THIRD' "
                   "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    // Taken after the trigger is added, since that changes the file too.
    const std::string before = FileBytes(File());
    const auto run =
        RunAdmin({"batch", "--file", File()},
                 "first:One:2:secret1\nsecond:Two:2:secret2\nthird:Three:2:secret3\nfourth:Four:2:secret4\n");
    EXPECT_EQ(run.exitCode, 3);
    // The first two lines were accepted before the failure, yet no "added" may be reported for
    // them.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error No. 1811: Write Error Occurred. injected failure\n"
                       "line 3: user third was not written\n"
                       "tallowick-admin: nothing was written\n");
    EXPECT_EQ(FileBytes(File()), before);
    EXPECT_EQ(ReadUserFile(File()).size(), 1u);
}

} // namespace
} // namespace tallowick::testing
