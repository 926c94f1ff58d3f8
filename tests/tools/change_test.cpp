// add, passwd, delete and expire: each through the record procedures, with their refusals.
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

namespace tallowick::testing {
namespace {

const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"};
const FixtureUser kStaff{"JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"};

class ChangeTest : public ::testing::Test {
protected:
    void SetUp() override { WriteUserFile(File(), {kAdmin, kStaff}); }
    std::string File() const { return (folder / "password.mdb").string(); }
    RunResult Admin(std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin() + 1, {"--file", File()});
        return RunAdmin(arguments, input);
    }
    TempFolder folder;
};

TEST_F(ChangeTest, AddWritesANewUpperCasedUser) {
    Clock clock;
    const auto run = Admin({"add"}, "Mary Major\nmmajor\n3 - Supervisor\nTide44x\ntide44X\n");
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n");
    ExpectNoSecret(run, "TIDE44X");
    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[2].id, "MMAJOR");
    EXPECT_EQ(users[2].name, "MARY MAJOR");
    ExpectNewPasswordText(users[2].passwordText, "TIDE44X", "3", clock);
}

TEST_F(ChangeTest, AddOfAnExistingIDAsksAndEditsOnlyWithYes) {
    const std::string before = FileBytes(File());
    const auto asked = Admin({"add"}, "John Smythe\njsmith\n4\nnewpass1\nnewpass1\n");
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.err, "Edit of Existing User: User Exist! Is this an Edit?\n"
                         "No: standard input is not a terminal (--yes answers Yes).\n"
                         "tallowick-admin: nothing was written\n");
    EXPECT_EQ(FileBytes(File()), before);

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

class AddRefusalTest : public ChangeTest, public ::testing::WithParamInterface<AddRefusal> {};

TEST_P(AddRefusalTest, WritesNothing) {
    const std::string before = FileBytes(File());
    const auto run = Admin({"add", "--yes"}, GetParam().input);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("tallowick-admin: ") + GetParam().message + "\n");
    EXPECT_EQ(FileBytes(File()), before);
    ExpectNoSecret(run, "SECRET");
}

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
    const auto run = Admin({"passwd", "jsmith"}, "Anchor77\nANCHOR77\n");
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n");
    ExpectNoSecret(run, "ANCHOR77");
    const auto users = ReadUserFile(File());
    EXPECT_EQ(users[0].passwordText, kAdmin.passwordText);
    EXPECT_EQ(users[1].name, "JOHN SMITH");
    ExpectNewPasswordText(users[1].passwordText, "ANCHOR77", "2", clock);
}

TEST_F(ChangeTest, PasswdRefusesAnAbsentIDAndABrokenPassword) {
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
    Sqlite(File(), "UPDATE Passwords SET Password = '' WHERE UserID = 'JSMITH';");
    const std::string before = FileBytes(File());
    const auto run = Admin({"passwd", "JSMITH"}, "Anchor77\nAnchor77\n");
    EXPECT_EQ(run.exitCode, 1);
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

    const auto again = Admin({"delete", "--yes", "JSMITH"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "tallowick-admin: no user has the ID JSMITH\n");
}

TEST_F(ChangeTest, AStoreFailureIsReportedWithTheWriteErrorAndExitThree) {
    Sqlite(File(), "CREATE TRIGGER NoChanges BEFORE UPDATE ON Passwords BEGIN SELECT RAISE(ABORT, 'locked by test'); "
                   "END;");
    const std::string before = FileBytes(File());
    const auto run = Admin({"expire", "JSMITH"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "Error No. 1811: Write Error Occurred. locked by test\n");
    EXPECT_EQ(FileBytes(File()), before);
}

} // namespace
} // namespace tallowick::testing
