// WriteUser and DeleteUser against real user files: what the file holds afterwards, the
// caller's RecordText, the boxes, and failures injected through the real store.
#include "records/CryptText.h"
#include "records/UserRecords.h"

#include "support/SqliteShell.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tallowick::testing {

// Found by argument-dependent lookup from the vectors of users compared below.
bool operator==(const FixtureUser& a, const FixtureUser& b) {
    return a.id == b.id && a.name == b.name && a.passwordText == b.passwordText;
}

// GoogleTest calls this when a comparison fails, so a mismatch shows the three fields as text.
void PrintTo(const FixtureUser& u, std::ostream* os) {
    *os << "{" << u.id << ", " << u.name << ", " << u.passwordText << "}";
}

} // namespace tallowick::testing

namespace tallowick {
namespace {

using testing::FixtureUser;
using testing::ModuleFixture;
using testing::RawRow;
using testing::RawRows;
using testing::ReadUserFile;
using testing::RunShell;
using testing::ShownBox;

// Deciphered uses this phrase, so its round trips hold only while the module under test enciphers
// with the same one.
const Text kKey = "Mariners Lantern";
const Text kAdminText = "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
const Text kSmithText = "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM";
// Fields are parted by a bar. After a login reads this text back, NEWPASS1 is the module's
// CurrentPassword and 3 its CurrentLevel.
const Text kNewText = "NEWPASS1|3|12/1/2026 9:00:00 AM|3/1/2027 9:00:00 AM";
const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", kAdminText};
const FixtureUser kSmith{"JSMITH", "JOHN SMITH", kSmithText};

// The pointer changes of one complete operation: hourglass on entry, default on the way out.
const std::vector<MousePointer> kPointerUpAndDown{vbHourglass, vbDefault};

// A cipher that cannot be read gives a marker text instead of a value, so the comparison in the
// test fails with something readable.
Text Deciphered(const Text& cipher) {
    auto plain = CryptText(CryptMode::Decipher, kKey, cipher);
    return plain ? plain.value() : Text("<undecipherable>");
}

// The Password field of the one row with this ID, as stored.
Text StoredPassword(const ModuleFixture& fixture, const Text& id) {
    for (const RawRow& row : RawRows(fixture.UserFile())) {
        if (row.id == id) {
            return row.password;
        }
    }
    // A marker rather than an empty text, so a missing row cannot pass for a row whose Password is
    // empty.
    return "<no row>";
}

// GoogleTest builds a new object for each test, so every test starts from its own file with these
// two users and an empty history.
class WriteUserTest : public ::testing::Test {
protected:
    ModuleFixture fixture{{kAdmin, kSmith}};
    // Declared after the fixture because members are initialised in order and these references
    // point into it.
    AccessModule& module = fixture.module;
    testing::ScriptedWindowing& windowing = fixture.windowing;
};

TEST_F(WriteUserTest, AddsARecordWithThreeFields) {
    Text recordText = kNewText;
    WriteUser(module, true, "NEWUSER", "NEW USER", recordText);

    // The cipher text has two characters for each plain one and two more: the 51 characters of
    // kNewText become 104.
    EXPECT_EQ(recordText.size(), 2 + 2 * kNewText.size());
    // The text is passed by reference, plain on the way in and enciphered on the way out, so the
    // test reads the result from its own variable.
    EXPECT_EQ(Deciphered(recordText), kNewText);
    EXPECT_EQ(ReadUserFile(fixture.UserFile()),
              (std::vector<FixtureUser>{kAdmin, kSmith, {"NEWUSER", "NEW USER", kNewText}}));
    // The caller is left with exactly the cipher the file holds, not with a second encipherment of
    // the same text.
    EXPECT_EQ(StoredPassword(fixture, "NEWUSER"), recordText);
    // The events are one ordered log, so this also proves that the box opens while the hourglass
    // (11) is up and that the default pointer (0) returns after it. Box 64 is vbInformation, and
    // no beep comes with a success.
    EXPECT_EQ(windowing.events,
              (std::vector<std::string>{"pointer 11", "box 64 Update OK|Updates were successfull.", "pointer 0"}));
}

TEST_F(WriteUserTest, EditRewritesNameAndPasswordAndKeepsTheID) {
    Text recordText = kNewText;
    // The store matches without regard to case; the stored ID is not rewritten.
    WriteUser(module, false, "jsmith", "JOHN Q SMITH", recordText);

    EXPECT_EQ(Deciphered(recordText), kNewText);
    EXPECT_EQ(ReadUserFile(fixture.UserFile()),
              (std::vector<FixtureUser>{kAdmin, {"JSMITH", "JOHN Q SMITH", kNewText}}));
    EXPECT_EQ(StoredPassword(fixture, "JSMITH"), recordText);
    EXPECT_EQ(windowing.boxes, (std::vector<ShownBox>{{"Updates were successfull.", vbInformation, "Update OK"}}));
    EXPECT_EQ(windowing.beeps, 0);
    EXPECT_EQ(windowing.pointers, kPointerUpAndDown);
}

TEST_F(WriteUserTest, ChangeOfPasswordStoresTheSameNameAgain) {
    // Logging in fills CurrentUserID and CurrentUserName, which are then passed back as the record
    // to edit.
    fixture.LogIn("JSMITH");
    Text recordText = kNewText;
    WriteUser(module, false, module.CurrentUserID, module.CurrentUserName, recordText);
    EXPECT_EQ(ReadUserFile(fixture.UserFile()), (std::vector<FixtureUser>{kAdmin, {"JSMITH", "JOHN SMITH", kNewText}}));
    // The new text is what the next login reads.
    EXPECT_TRUE(ReadUser(module, true, module.CurrentUserID));
    EXPECT_EQ(module.CurrentPassword, "NEWPASS1");
    EXPECT_EQ(module.CurrentLevel, "3");
}

TEST_F(WriteUserTest, EditOfAVanishedIDWritesNothingAndSaysSo) {
    // Removes the row behind the edit's back; the log is then cleared so that it holds the edit's
    // events alone.
    DeleteUser(module, "JSMITH");
    windowing.Clear();
    // Raw rows carry the Password as stored, so a rewrite that enciphered the same plain text
    // differently would show too.
    const auto before = RawRows(fixture.UserFile());

    Text recordText = kNewText;
    WriteUser(module, false, "JSMITH", "JOHN SMITH", recordText);

    EXPECT_EQ(RawRows(fixture.UserFile()), before);
    // Enciphered before the lookup, as on every path past the cipher.
    EXPECT_EQ(Deciphered(recordText), kNewText);
    // Box 48 is vbExclamation. The exact list also rules out a success box after the warning.
    EXPECT_EQ(windowing.events,
              (std::vector<std::string>{"pointer 11", "beep",
                                        "box 48 User Not Found|User JSMITH no longer exists. Nothing was written.",
                                        "pointer 0"}));
}

TEST_F(WriteUserTest, DeletesTheRecordOfThatID) {
    DeleteUser(module, "JSMITH");
    EXPECT_EQ(ReadUserFile(fixture.UserFile()), (std::vector<FixtureUser>{kAdmin}));
    EXPECT_EQ(windowing.events,
              (std::vector<std::string>{"pointer 11", "box 64 Delete OK|Delete was successfull.", "pointer 0"}));
}

TEST_F(WriteUserTest, DeleteOfAnAbsentIDDoesNothing) {
    const auto before = RawRows(fixture.UserFile());
    // The quoted text would match every row if it were pasted into the SQL, and the next two are
    // LIKE patterns: _SMITH would match JSMITH. Taken as plain IDs, none of the five names a row.
    for (const Text id : {"NOBODY", "' OR '1'='1", "%", "_SMITH", ""}) {
        windowing.Clear();
        DeleteUser(module, id);
        EXPECT_EQ(RawRows(fixture.UserFile()), before) << id;
        // An ID that matches nothing is no error: the pointer goes up and down without a beep or a
        // box.
        EXPECT_EQ(windowing.events, (std::vector<std::string>{"pointer 11", "pointer 0"})) << id;
    }
}

// ONEIL is there as a near match. An ID that lost its apostrophe on the way to the store would
// change or delete that row instead of O'NEIL.
TEST(WriteUser, ApostropheIDTouchesOnlyItsOwnRecord) {
    const FixtureUser oneil{"ONEIL", "SOMEONE ELSE", kSmithText};
    ModuleFixture fixture({oneil, {"O'NEIL", "PAT O'NEIL", kAdminText}, kAdmin});
    Text recordText = kNewText;
    WriteUser(fixture.module, false, "O'NEIL", "PATRICIA O'NEIL", recordText);
    EXPECT_EQ(ReadUserFile(fixture.UserFile()),
              (std::vector<FixtureUser>{oneil, {"O'NEIL", "PATRICIA O'NEIL", kNewText}, kAdmin}));

    DeleteUser(fixture.module, "O'NEIL");
    EXPECT_EQ(ReadUserFile(fixture.UserFile()), (std::vector<FixtureUser>{oneil, kAdmin}));
    EXPECT_EQ(fixture.windowing.boxes,
              (std::vector<ShownBox>{{"Updates were successfull.", vbInformation, "Update OK"},
                                     {"Delete was successfull.", vbInformation, "Delete OK"}}));
}

enum class Operation { Add, Edit, Delete };

// One failing operation and the box it must raise. The operation picks the call made in the test's
// switch, and shellSql picks how the failure is brought about.
struct StoreFailure {
    const char* name;
    Operation operation;
    // Run with the sqlite3 shell before the operation; empty for a read-only connection.
    const char* shellSql;
    ShownBox box;
};

void PrintTo(const StoreFailure& f, std::ostream* os) {
    *os << f.name;
}

constexpr const char* kBlocked = "blocked by test";

// Each operation fails once through a trigger and once through a read-only connection.
// RAISE(ABORT) surfaces as SQLite's extended code 1811, which is 19 for a constraint plus 7 times
// 256 for a trigger; 8 is SQLITE_READONLY. The leading space in the titles is part of what is
// compared.
const StoreFailure kStoreFailures[] = {
    {"InsertAborted",
     Operation::Add,
     "CREATE TRIGGER Blocker BEFORE INSERT ON Passwords BEGIN SELECT RAISE(ABORT,'blocked by test'); END;",
     {"Write Error Occurred. blocked by test", vbCritical, " Error No. 1811"}},
    {"UpdateAborted",
     Operation::Edit,
     "CREATE TRIGGER Blocker BEFORE UPDATE ON Passwords BEGIN SELECT RAISE(ABORT,'blocked by test'); END;",
     {"Write Error Occurred. blocked by test", vbCritical, " Error No. 1811"}},
    {"DeleteAborted",
     Operation::Delete,
     "CREATE TRIGGER Blocker BEFORE DELETE ON Passwords BEGIN SELECT RAISE(ABORT,'blocked by test'); END;",
     {"Delete Error Occurred. blocked by test", vbCritical, " Error No. 1811"}},
    {"AddToReadOnlyFile",
     Operation::Add,
     "",
     {"Write Error Occurred. attempt to write a readonly database", vbCritical, " Error No. 8"}},
    {"EditInReadOnlyFile",
     Operation::Edit,
     "",
     {"Write Error Occurred. attempt to write a readonly database", vbCritical, " Error No. 8"}},
    {"DeleteFromReadOnlyFile",
     Operation::Delete,
     "",
     {"Delete Error Occurred. attempt to write a readonly database", vbCritical, " Error No. 8"}},
};

// Takes the two-user fixture from WriteUserTest and adds the parameter, so the same starting file
// serves every row of the table.
class StoreFailures : public WriteUserTest, public ::testing::WithParamInterface<StoreFailure> {};

TEST_P(StoreFailures, OneBeepTheCriticalBoxAndTheFileAsItWas) {
    const StoreFailure& f = GetParam();
    if (*f.shellSql != '\0') {
        // The trigger is stored in the database file itself, so the module's own connection meets
        // it although the shell created it.
        ASSERT_TRUE(RunShell(fixture.UserFile(), f.shellSql));
    } else {
        // Root ignores file modes, so the connection itself is made read-only.
        ASSERT_EQ(sqlite3_exec(fixture.database->get(), "PRAGMA query_only = ON", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // Taken once the failure is in place and before the operation, so any difference later comes
    // from the operation alone.
    const auto before = RawRows(fixture.UserFile());

    Text recordText = kNewText;
    switch (f.operation) {
    case Operation::Add:
        WriteUser(module, true, "NEWUSER", "NEW USER", recordText);
        break;
    case Operation::Edit:
        WriteUser(module, false, "JSMITH", "JOHN Q SMITH", recordText);
        break;
    case Operation::Delete:
        DeleteUser(module, "JSMITH");
        break;
    }

    EXPECT_EQ(RawRows(fixture.UserFile()), before);
    // Box 16 is vbCritical. The beep comes before the box, and the pointer is put back even though
    // the store refused.
    EXPECT_EQ(windowing.events, (std::vector<std::string>{"pointer 11", "beep",
                                                          "box 16 " + f.box.title + "|" + f.box.prompt, "pointer 0"}));
    EXPECT_EQ(windowing.boxes, (std::vector<ShownBox>{f.box}));
    // A delete is not given the text, so only the other two operations can have changed it.
    if (f.operation != Operation::Delete) {
        EXPECT_EQ(Deciphered(recordText), kNewText);
        // The text was enciphered before the store refused, so the caller does not get its plain
        // text back after a failed write.
        EXPECT_NE(recordText, kNewText);
    }

    // The record begun and not saved never reaches the file later.
    if (*f.shellSql != '\0') {
        // The cause is taken away so that the next write can succeed and carry along anything the
        // failed operation left pending.
        ASSERT_TRUE(RunShell(fixture.UserFile(), "DROP TRIGGER Blocker;"));
    } else {
        ASSERT_EQ(sqlite3_exec(fixture.database->get(), "PRAGMA query_only = OFF", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    Text another = kAdminText;
    WriteUser(module, true, "LATER", "LATER USER", another);
    // A leftover insert would show here as a NEWUSER row, a leftover edit as JOHN Q SMITH, and a
    // leftover delete as a missing JSMITH.
    EXPECT_EQ(ReadUserFile(fixture.UserFile()),
              (std::vector<FixtureUser>{kAdmin, kSmith, {"LATER", "LATER USER", kAdminText}}));
}

// The name of each row becomes the end of its test's name, which GoogleTest requires to be unique
// and made of plain letters and digits.
INSTANTIATE_TEST_SUITE_P(InjectedThroughTheStore, StoreFailures, ::testing::ValuesIn(kStoreFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A case that fails inside the cipher, before the store is asked for anything. The key phrase goes
// to the module's settings and the text to WriteUser.
struct CipherFailure {
    const char* name;
    bool isNewUser;
    Text keyPhrase;
    Text recordText;
    ShownBox box;
};

void PrintTo(const CipherFailure& f, std::ostream* os) {
    *os << f.name;
}

// A text of 40000 characters makes the cipher report error 6, an empty key error 5. The overflow
// is tried as add and as edit, since both encipher first.
const CipherFailure kCipherFailures[] = {
    {"OverflowOnAdd", true, kKey, Text(40000, 'A'), {"Write Error Occurred. Overflow", vbCritical, " Error No. 6"}},
    {"OverflowOnEdit", false, kKey, Text(40000, 'A'), {"Write Error Occurred. Overflow", vbCritical, " Error No. 6"}},
    {"EmptyKeyOnAdd",
     true,
     "",
     kNewText,
     {"Write Error Occurred. Invalid procedure call or argument", vbCritical, " Error No. 5"}},
};

// Not built on WriteUserTest: the fixture needs its settings when it is constructed, and these
// differ from case to case.
class CipherFailures : public ::testing::TestWithParam<CipherFailure> {};

TEST_P(CipherFailures, RecordTextStaysPlainAndTheStoreUntouched) {
    const CipherFailure& f = GetParam();
    Settings settings;
    settings.KeyPhrase = f.keyPhrase;
    // The file is written with the real key; the module enciphers with the one under test.
    ModuleFixture fixture({}, settings);
    // The shell puts the row in already enciphered, as the fixture starts with no users. The edit
    // case thus has a row it could have changed.
    ASSERT_TRUE(RunShell(fixture.UserFile(), "INSERT INTO Passwords VALUES('JSMITH', 'JOHN SMITH', 'C867A87E');"));
    const auto before = RawRows(fixture.UserFile());

    Text recordText = f.recordText;
    WriteUser(fixture.module, f.isNewUser, "JSMITH", "JOHN Q SMITH", recordText);

    // Unlike after a failure of the store, the caller keeps its plain text, because no cipher was
    // made to replace it.
    EXPECT_EQ(recordText, f.recordText);
    EXPECT_EQ(RawRows(fixture.UserFile()), before);
    EXPECT_EQ(
        fixture.windowing.events,
        (std::vector<std::string>{"pointer 11", "beep", "box 16 " + f.box.title + "|" + f.box.prompt, "pointer 0"}));
}

INSTANTIATE_TEST_SUITE_P(Cipher, CipherFailures, ::testing::ValuesIn(kCipherFailures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick
