// add, passwd, delete and expire: each through the record procedures, with their refusals, on
// files as other tools and accidents leave them (a wrong record counter, rows another tool
// wrote, a locked file, a folder, a store that fails midway).
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "StoreTestKit.h"
#include "records/NewPasswordText.h"
#include "records/CryptText.h"
#include "text/CodePage.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

namespace tallowick::testing {
namespace {

// Runs the built tool on a user file with two known users and checks its exit code, its messages
// and the file afterwards. Each test gets a new folder and file, and tests that need a damaged or
// foreign state make it through the sqlite3 shell first. The exit code is 0 when the work is done,
// 1 for a refusal or a problem that check found, and 3 when the store fails. Where nothing may
// change, the file's bytes are compared.
const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"};
// Second in the file, so users[1] in the tests below, with ADMIN at users[0].
const FixtureUser kStaff{"JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"};

class ChangeTest : public ::testing::Test {
protected:
    void SetUp() override { WriteUserFile(File(), {kAdmin, kStaff}); }
    std::string File() const { return (folder / "password.mdb").string(); }
    RunResult Admin(std::vector<std::string> arguments, const std::string& input = "") {
        // Puts the file option right after the command word: {"add", "--yes"} becomes add --file F
        // --yes. The list must therefore hold at least the command.
        arguments.insert(arguments.begin() + 1, {"--file", File()});
        return RunAdmin(arguments, input);
    }
    TempFolder folder;
};

TEST_F(ChangeTest, AddWritesANewUpperCasedUser) {
    Clock clock;
    // The answers come in the order name, ID, level, password, password again. Only the digit of
    // "3 - Supervisor" is stored, and the two passwords match although their case differs.
    const auto run = Admin({"add"}, "Mary Major\nmmajor\n3 - Supervisor\nTide44x\ntide44X\n");
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n");
    ExpectNoSecret(run, "TIDE44X");
    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 3u);
    // Rows are read in rowid order, so the new user comes after the two of the fixture.
    EXPECT_EQ(users[2].id, "MMAJOR");
    EXPECT_EQ(users[2].name, "MARY MAJOR");
    ExpectNewPasswordText(users[2].passwordText, "TIDE44X", "3", clock);
}

TEST_F(ChangeTest, AddOfAnExistingIDAsksAndEditsOnlyWithYes) {
    const std::string before = FileBytes(File());
    // Standard input is not a terminal here, so the question cannot be put to anyone and counts as
    // No.
    const auto asked = Admin({"add"}, "John Smythe\njsmith\n4\nnewpass1\nnewpass1\n");
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.err, "Edit of Existing User: User Exist! Is this an Edit?\n"
                         "No: standard input is not a terminal (--yes answers Yes).\n"
                         "tallowick-admin: nothing was written\n");
    EXPECT_EQ(FileBytes(File()), before);

    // Started only now, so that the dates must come from the second run.
    Clock clock;
    const auto edited = Admin({"add", "--yes"}, "John Smythe\njsmith\n4\nnewpass1\nnewpass1\n");
    clock.Stop();
    EXPECT_EQ(edited.exitCode, 0) << edited.err;
    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].id, "JSMITH");
    EXPECT_EQ(users[1].name, "JOHN SMYTHE");
    ExpectNewPasswordText(users[1].passwordText, "NEWPASS1", "4", clock);
}

struct AddRefusal {
    const char* name;
    const char* input;
    const char* message;
};

// Takes WithParamInterface rather than TestWithParam, which would bring in ::testing::Test a
// second time beside the one from ChangeTest.
class AddRefusalTest : public ChangeTest, public ::testing::WithParamInterface<AddRefusal> {};

TEST_P(AddRefusalTest, WritesNothing) {
    const std::string before = FileBytes(File());
    // With --yes a question about an existing user cannot be what stops the run; the entry itself
    // must be refused.
    const auto run = Admin({"add", "--yes"}, GetParam().input);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("tallowick-admin: ") + GetParam().message + "\n");
    EXPECT_EQ(FileBytes(File()), before);
    ExpectNoSecret(run, "SECRET");
}

// Each input breaks one rule and is otherwise acceptable, so the message shows which check refused
// it. A bar as the level has a message of its own, unlike a 7 or an empty level.
const AddRefusal kAddRefusals[] = {
    {"LevelSeven", "A\nNEWBIE\n7\nsecret1\nsecret1\n", "The level must be one of 1 to 5."},
    {"LevelEmpty", "A\nNEWBIE\n\nsecret1\nsecret1\n", "The level must be one of 1 to 5."},
    {"LevelBar", "A\nNEWBIE\n|\nsecret1\nsecret1\n", "No \"|\" to begin a level."},
    {"ShortID", "A\nNB\n2\nsecret1\nsecret1\n", "User ID too short - minimum is  3 characters."},
    {"BarInPassword", "A\nNEWBIE\n2\nsec|ret1\nsec|ret1\n", "No \"|\" in a password."},
    {"PasswordsDiffer", "A\nNEWBIE\n2\nsecret1\nsecret9\n", "Sorry - entries do not match"},
};

INSTANTIATE_TEST_SUITE_P(Entries, AddRefusalTest, ::testing::ValuesIn(kAddRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeTest, PasswdKeepsLevelAndNameAndStartsTheDatesAnew) {
    Clock clock;
    // The ID comes from the command line, so the input holds only the new password twice.
    const auto run = Admin({"passwd", "jsmith"}, "Anchor77\nANCHOR77\n");
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n");
    ExpectNoSecret(run, "ANCHOR77");
    const auto users = ReadUserFile(File());
    // The other user's record must be exactly as it was, dates included.
    EXPECT_EQ(users[0].passwordText, kAdmin.passwordText);
    EXPECT_EQ(users[1].name, "JOHN SMITH");
    ExpectNewPasswordText(users[1].passwordText, "ANCHOR77", "2", clock);
}

TEST_F(ChangeTest, PasswdRefusesAnAbsentIDAndABrokenPassword) {
    // One copy serves all three refusals, since none of them may touch the file.
    const std::string before = FileBytes(File());
    const auto absent = Admin({"passwd", "NOBODY"}, "Anchor77\nAnchor77\n");
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, "tallowick-admin: no user has the ID NOBODY\n");
    const auto shortPassword = Admin({"passwd", "JSMITH"}, "abc\nabc\n");
    EXPECT_EQ(shortPassword.exitCode, 1);
    EXPECT_EQ(shortPassword.err, "tallowick-admin: Password too short - minimum is  6 characters.\n");
    const auto differ = Admin({"passwd", "JSMITH"}, "Anchor77\nAnchor78\n");
    EXPECT_EQ(differ.err, "tallowick-admin: Sorry - entries do not match\n");
    EXPECT_EQ(FileBytes(File()), before);
}

TEST_F(ChangeTest, PasswdRefusesARecordThatDoesNotReadBack) {
    // An empty Password has no fields to read, though the row itself is still found by its ID.
    Sqlite(File(), "UPDATE Passwords SET Password = '' WHERE UserID = 'JSMITH';");
    const std::string before = FileBytes(File());
    const auto run = Admin({"passwd", "JSMITH"}, "Anchor77\nAnchor77\n");
    EXPECT_EQ(run.exitCode, 1);
    // Only these parts of the output are checked, because the text between them belongs to the
    // underlying error.
    EXPECT_NE(run.err.find("Read Error Occurred. "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tallowick-admin: the record of JSMITH does not read back"), std::string::npos);
    EXPECT_EQ(FileBytes(File()), before);
}

TEST_F(ChangeTest, ExpireSetsTheExpiryToNowAndKeepsTheRest) {
    Clock clock;
    const auto run = Admin({"expire", "jsmith"});
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n");
    const auto users = ReadUserFile(File());
    const Text kept = "HARBOUR1|2|10/3/2026 2:05:09 PM|";
    // Must hold before the next line, where substr would throw if the text were shorter than the
    // kept part. Everything up to the third bar stays: password, level and last change.
    ASSERT_EQ(users[1].passwordText.substr(0, kept.size()), kept);
    const auto expires = ReadDateTimeText(users[1].passwordText.substr(kept.size()));
    ASSERT_TRUE(expires);
    EXPECT_LE(clock.before, *expires);
    EXPECT_LE(*expires, clock.after);
    // The login counts the days from now to the expiry: none are left.
    EXPECT_LE(NowInWholeSeconds().daysTo(*expires), 0);
    EXPECT_EQ(users[0].passwordText, kAdmin.passwordText);
}

TEST_F(ChangeTest, DeleteAsksAndDeletesOnlyWithYes) {
    const std::string before = FileBytes(File());
    // The question shows the ID and name from the stored record, so the person sees who would go.
    const auto asked = Admin({"delete", "jsmith"});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.err, "Delete User: Do you really wish to delete User JSMITH, JOHN SMITH\n"
                         "No: standard input is not a terminal (--yes answers Yes).\n"
                         "tallowick-admin: nothing was deleted\n");
    EXPECT_EQ(FileBytes(File()), before);

    const auto deleted = Admin({"delete", "--yes", "jsmith"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_EQ(deleted.err, "Delete OK: Delete was successfull.\n");
    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].id, "ADMIN");

    // The user is gone by now, so the same command is refused, even with --yes.
    const auto again = Admin({"delete", "--yes", "JSMITH"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "tallowick-admin: no user has the ID JSMITH\n");
}

TEST_F(ChangeTest, AStoreFailureIsReportedWithTheWriteErrorAndExitThree) {
    // Lets every read succeed and fails each UPDATE, so expire finds the user and fails only when
    // it writes. The trigger's own text must come through in the message.
    Sqlite(File(), "CREATE TRIGGER NoChanges BEFORE UPDATE ON Passwords BEGIN SELECT RAISE(ABORT, 'locked by test'); "
                   "END;");
    // Taken with the trigger already in place, so that only the tool's run is compared.
    const std::string before = FileBytes(File());
    const auto run = Admin({"expire", "JSMITH"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "Error No. 1811: Write Error Occurred. locked by test\n");
    EXPECT_EQ(FileBytes(File()), before);
}

// Another tool's REPLACE INTO, a restore or a hand edit can leave the kept counter at 0.
TEST_F(ChangeTest, ACounterOfZeroLocksNobodyOutAndCheckMendsIt) {
    // The table still holds two records; only the kept count is wrong.
    Sqlite(File(), "UPDATE PasswordsRecordCount SET Records = 0;");
    const struct {
        std::vector<std::string> arguments;
        std::string input;
    } changes[] = {
        {{"passwd", "JSMITH"}, "Anchor77\nAnchor77\n"},
        {{"expire", "JSMITH"}, ""},
    };
    // Both commands must find JSMITH by the rows, whatever the count says. Neither of them mends
    // it, as the check afterwards still reports 0.
    for (const auto& [arguments, input] : changes) {
        const auto run = Admin(arguments, input);
        EXPECT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.err;
        EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n") << arguments[0];
    }

    // Without --repair the problem is only reported, with exit code 1, and the counter stays wrong
    // for the next run to mend.
    const auto check = Admin({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out,
              "the record counter says 0 where the table holds 2 records (\"tallowick-admin check --repair\" "
              "mends it)\n2 records, 1 problems\n");
    const auto repair = Admin({"check", "--repair"});
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_EQ(repair.out,
              "the record counter says 0 where the table holds 2 records: mended\n2 records, no problems\n");
    // A second plain check shows that the mended count was really stored.
    const auto again = Admin({"check"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "2 records, no problems\n");
    EXPECT_EQ(RawRows(File()).size(), 2u);
}

TEST_F(ChangeTest, RowsAnotherToolWroteCanBeChanged) {
    // Enciphered with the fixture's key phrase so that the tool can read the record, then turned
    // into UTF-8 because it goes into an SQL text for the shell.
    const std::string cipher = codepage::ToUtf8(
        CryptText(CryptMode::Encipher, "Mariners Lantern", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM").value());
    const struct {
        const char* what;
        std::string insert;
        std::vector<std::string> arguments;
        std::string input;
        std::string err;
        std::string nameAfter; // as stored, UTF-8; empty when the row is gone
    } cases[] = {
        {"passwd of a name outside the code page",
         "INSERT INTO Passwords VALUES('MMAJOR', 'MARY 😀 MAJOR', '" + cipher + "')",
         {"passwd", "MMAJOR"},
         "Anchor77\nAnchor77\n",
         "Update OK: Updates were successfull.\n",
         "MARY 😀 MAJOR"},
        {"expire of a BLOB ID",
         "INSERT INTO Passwords VALUES(CAST('MMAJOR' AS BLOB), 'MARY MAJOR', '" + cipher + "')",
         {"expire", "MMAJOR"},
         "",
         "Update OK: Updates were successfull.\n",
         "MARY MAJOR"},
        {"delete of a BLOB ID",
         "INSERT INTO Passwords VALUES(CAST('MMAJOR' AS BLOB), 'MARY MAJOR', '" + cipher + "')",
         {"delete", "--yes", "MMAJOR"},
         "",
         "Delete OK: Delete was successfull.\n",
         ""},
    };
    for (const auto& c : cases) {
        // Removes the row of the case before. Both forms are named because SQLite never counts a
        // text and a BLOB as equal, even with the same bytes.
        Sqlite(File(),
               "DELETE FROM Passwords WHERE UserID = 'MMAJOR' OR UserID = CAST('MMAJOR' AS BLOB); " + c.insert + ";");
        const auto run = Admin(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << c.what;
        // Read raw, since ReadUserFile would turn the emoji in the name into "?" and hide whether
        // it was kept.
        const auto rows = RawRows(File());
        if (c.nameAfter.empty()) {
            EXPECT_EQ(rows.size(), 2u) << c.what;
        } else {
            ASSERT_EQ(rows.size(), 3u) << c.what;
            EXPECT_EQ(rows[2].name, c.nameAfter) << c.what;
            // passwd and expire both have to change the stored cipher; success in the message
            // alone is not enough.
            EXPECT_NE(rows[2].password, cipher) << c.what;
        }
    }
}

TEST_F(ChangeTest, EachFailureIsCalledByItsCause) {
    {
        // Holds the file while the tool tries to read it. The block ends the holder's life before
        // the later steps, which write to the same file.
        LockHolder lock(File(), "BEGIN EXCLUSIVE;");
        // Without the lock in place the run below would succeed and prove nothing.
        ASSERT_TRUE(lock.Locked());
        const auto run = Admin({"list"});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.err, "tallowick-admin: " + File() +
                               " is locked by another program (database is locked); try again once it is done\n");
    }

    const std::string dir = (folder / "sub" / "password.mdb").string();
    // Makes a folder with the name of a user file.
    std::filesystem::create_directories(dir);
    const auto list = RunAdmin({"list", "--file", dir});
    EXPECT_EQ(list.exitCode, 3);
    EXPECT_EQ(list.err,
              "tallowick-admin: " + dir + " is not a file (a folder or another kind of entry has that name)\n");
    // init refuses with 1, where list on the same folder gives 3.
    const auto init = RunAdmin({"init", "--file", dir}, "A\nBOSS\nsecret1\nsecret1\n");
    EXPECT_EQ(init.exitCode, 1);
    EXPECT_EQ(init.err,
              "tallowick-admin: " + dir +
                  " is not a file (a folder or another kind of entry has that name); init never replaces it\n");

    // The lookup of passwd fails in the store after the user was found: a healthy record. The
    // counter becomes a view that fails when read, its triggers stand-ins that keep their names.
    Sqlite(File(),
           "DROP TRIGGER PasswordsCountOnInsert; DROP TRIGGER PasswordsCountOnDelete; "
           "DROP TABLE PasswordsRecordCount; "
           "CREATE VIEW PasswordsRecordCount(Records) AS SELECT abs(-9223372036854775807 - 1); "
           "CREATE TRIGGER PasswordsCountOnInsert INSTEAD OF INSERT ON PasswordsRecordCount BEGIN SELECT 1; END; "
           "CREATE TRIGGER PasswordsCountOnDelete INSTEAD OF DELETE ON PasswordsRecordCount BEGIN SELECT 1; END;");
    // Taken after the counter was replaced, so only passwd could make a difference.
    const std::string before = FileBytes(File());
    const auto passwd = Admin({"passwd", "JSMITH"}, "Anchor77\nAnchor77\n");
    // A failing store gives 3 and says that nothing was changed. It must not be reported as a
    // record that does not read back, which gives 1.
    EXPECT_EQ(passwd.exitCode, 3);
    EXPECT_EQ(passwd.err, "Error No. 1: Read Error Occurred. integer overflow\n"
                          "tallowick-admin: the user file failed while the record of JSMITH was read; nothing was "
                          "changed\n");
    EXPECT_EQ(FileBytes(File()), before);
}

} // namespace
} // namespace tallowick::testing
