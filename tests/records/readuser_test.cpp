// ReadUser against real user files: what each kind of record leaves in the current-user
// state and in UserInfo, the read-error boxes, and the pointer on every path.
#include "records/UserRecords.h"

#include "support/SqliteShell.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

namespace tallowick {
namespace {

using testing::FixtureUser;
using testing::ModuleFixture;
using testing::ShownBox;

const Text kAdminText = "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
const Text kSmithText = "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM";
const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", kAdminText};
const FixtureUser kSmith{"JSMITH", "JOHN SMITH", kSmithText};
const FixtureUser kGuest{"GUEST", "VISITOR", "WELCOME1|1|12/1/2026|3/1/2027"};

// What the current-user fields held before the call.
const Text kEarlierID = "EARLIER ID";
const Text kEarlierName = "EARLIER NAME";
const Text kEarlierPassword = "EARLIER PASSWORD";
const Text kEarlierLevel = "9";
const Text kEarlierChange = "EARLIER CHANGE";
const Text kEarlierExpiry = "EARLIER EXPIRY";
const Text kUntouched = "UNTOUCHED";

const ShownBox kInvalidArgumentBox{"Read Error Occurred. Invalid procedure call or argument", vbCritical,
                                   " Error No. 5"};

struct State {
    Text userID;
    Text userName;
    Text password;
    Text level;
    Text lastChange;
    Text expires;
    bool operator==(const State&) const = default;
};

void PrintTo(const State& s, std::ostream* os) {
    *os << "{" << s.userID << ", " << s.userName << ", " << s.password << ", " << s.level << ", " << s.lastChange
        << ", " << s.expires << "}";
}

State StateOf(const AccessModule& m) {
    return {m.CurrentUserID, m.CurrentUserName,   m.CurrentPassword,
            m.CurrentLevel,  m.CurrentLastChange, m.CurrentExpires};
}

// Every field as it was before the call, except the ones a case names.
State Earlier(Text userID = kEarlierID) {
    return {std::move(userID), kEarlierName, kEarlierPassword, kEarlierLevel, kEarlierChange, kEarlierExpiry};
}

struct ReadCase {
    const char* name;
    std::vector<FixtureUser> users;
    bool forCurrentUser;
    // CurrentUserID in current-user mode, UserInfo in info mode.
    Text id;
    bool found;
    std::vector<ShownBox> boxes;
    State state;
    Text userInfo;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

State With(State s, const Text& name, const Text& password, const Text& level, const Text& change,
           const Text& expires) {
    s.userName = name;
    s.password = password;
    s.level = level;
    s.lastChange = change;
    s.expires = expires;
    return s;
}

const Text kPlusMinus = "\xB1";

const ReadCase kReadCases[] = {
    {"EmptyTableCurrentUser",
     {},
     true,
     "ADMIN",
     false,
     {},
     [] {
         State s = Earlier("~");
         s.password = "~";
         return s;
     }(),
     kUntouched},
    {"EmptyTableInfo",
     {},
     false,
     "ADMIN",
     false,
     {},
     [] {
         State s = Earlier("~");
         s.password = "~";
         return s;
     }(),
     "ADMIN"},
    {"AbsentIDCurrentUser",
     {kAdmin, kSmith},
     true,
     "NOBODY",
     false,
     {},
     [] {
         State s = Earlier("NOBODY");
         s.password = kPlusMinus;
         return s;
     }(),
     kUntouched},
    {"AbsentIDInfo", {kAdmin, kSmith}, false, "NOBODY", false, {}, Earlier(), "|||"},
    // All five fields come from the one record found, not from its neighbours.
    {"FoundCurrentUser",
     {kAdmin, kSmith, kGuest},
     true,
     "JSMITH",
     true,
     {},
     With(Earlier("JSMITH"), "JOHN SMITH", "HARBOUR1", "2", "10/3/2026 2:05:09 PM", "1/1/2027 2:05:09 PM"),
     kUntouched},
    {"FoundAtMidnightDatesAlone",
     {kAdmin, kSmith, kGuest},
     true,
     "GUEST",
     true,
     {},
     With(Earlier("GUEST"), "VISITOR", "WELCOME1", "1", "12/1/2026", "3/1/2027"),
     kUntouched},
    // The store ignores letter case; CurrentUserID keeps what the caller set.
    {"LowerCaseIDFindsTheRecord",
     {kAdmin, kSmith},
     true,
     "jsmith",
     true,
     {},
     With(Earlier("jsmith"), "JOHN SMITH", "HARBOUR1", "2", "10/3/2026 2:05:09 PM", "1/1/2027 2:05:09 PM"),
     kUntouched},
    {"FoundInfo", {kAdmin, kSmith, kGuest}, false, "JSMITH", true, {}, Earlier(), kSmithText},
    {"TwoCharacterLevel",
     {{"LEVEL", "TWO DIGITS", "PASSWD|57|A|B"}},
     true,
     "LEVEL",
     true,
     {},
     With(Earlier("LEVEL"), "TWO DIGITS", "PASSWD", "5", "A", "B"),
     kUntouched},
    // Taking the password (Left with -1) and the last change (Mid with -1) fail.
    {"NoBar",
     {{"NOBAR", "NO BARS", "NOBARSHERE"}},
     true,
     "NOBAR",
     false,
     {kInvalidArgumentBox, kInvalidArgumentBox},
     With(Earlier("NOBAR"), "NO BARS", kEarlierPassword, "N", kEarlierChange, "NOBARSHERE"),
     kUntouched},
    // The second search for a bar finds nothing, so the third starts again at position 1.
    {"OneBar",
     {{"ONEBAR", "ONE BAR", "PASSWD|5X"}},
     true,
     "ONEBAR",
     true,
     {},
     With(Earlier("ONEBAR"), "ONE BAR", "PASSWD", "5", "PASSWD", "5X"),
     kUntouched},
    // Taking the last change fails: Mid with 0 - 9 - 1 characters.
    {"TwoBars",
     {{"TWOBARS", "TWO BARS", "PASSWD|5|11/2/2026"}},
     true,
     "TWOBARS",
     false,
     {kInvalidArgumentBox},
     With(Earlier("TWOBARS"), "TWO BARS", "PASSWD", "5", kEarlierChange, "PASSWD|5|11/2/2026"),
     kUntouched},
    // A level box left empty: the reader takes the separator as the level.
    {"EmptyLevelReadsAsBar",
     {{"NOLEVEL", "NO LEVEL", "PASSWD||11/2/2026|1/31/2027"}},
     true,
     "NOLEVEL",
     true,
     {},
     With(Earlier("NOLEVEL"), "NO LEVEL", "PASSWD", "|", "11/2/2026", "1/31/2027"),
     kUntouched},
    {"ThreeBarsAlone",
     {{"BARS", "ONLY BARS", "|||"}},
     true,
     "BARS",
     true,
     {},
     With(Earlier("BARS"), "ONLY BARS", "", "|", "", ""),
     kUntouched},
    // The header alone deciphers to the empty text, which holds no bar.
    {"EmptyPasswordText",
     {{"EMPTY", "EMPTY TEXT", ""}},
     true,
     "EMPTY",
     false,
     {kInvalidArgumentBox, kInvalidArgumentBox},
     With(Earlier("EMPTY"), "EMPTY TEXT", kEarlierPassword, "", kEarlierChange, ""),
     kUntouched},
    // Info mode does not split: a text without bars is handed back as it is.
    {"NoBarInfo", {{"NOBAR", "NO BARS", "NOBARSHERE"}}, false, "NOBAR", true, {}, Earlier(), "NOBARSHERE"},
    {"ApostropheInID",
     {{"ONEIL", "SOMEONE ELSE", kSmithText}, {"O'NEIL", "PAT O'NEIL", "QUOTE99|3|11/2/2026 2:05:09 PM|1/31/2027"}},
     true,
     "O'NEIL",
     true,
     {},
     With(Earlier("O'NEIL"), "PAT O'NEIL", "QUOTE99", "3", "11/2/2026 2:05:09 PM", "1/31/2027"),
     kUntouched},
    {"ApostropheInIDInfo",
     {{"ONEIL", "SOMEONE ELSE", kSmithText}, {"O'NEIL", "PAT O'NEIL", "QUOTE99|3|11/2/2026 2:05:09 PM|1/31/2027"}},
     false,
     "O'NEIL",
     true,
     {},
     Earlier(),
     "QUOTE99|3|11/2/2026 2:05:09 PM|1/31/2027"},
    // Quote syntax is looked up as it stands and matches nothing.
    {"QuoteSyntaxMatchesNothing",
     {kAdmin, {"O'NEIL", "PAT O'NEIL", kSmithText}},
     true,
     "' OR '1'='1",
     false,
     {},
     [] {
         State s = Earlier("' OR '1'='1");
         s.password = kPlusMinus;
         return s;
     }(),
     kUntouched},
    {"DoubledQuoteMatchesNothing",
     {{"O'NEIL", "PAT O'NEIL", kSmithText}},
     false,
     "O''NEIL",
     false,
     {},
     Earlier(),
     "|||"},
    {"CommaInID",
     {kAdmin, {"SUP,ERV", "COMMA IN ID", "COMMA123|3|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"}},
     true,
     "SUP,ERV",
     true,
     {},
     With(Earlier("SUP,ERV"), "COMMA IN ID", "COMMA123", "3", "11/2/2026 2:05:09 PM", "1/31/2027 2:05:09 PM"),
     kUntouched},
};

class ReadUserCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadUserCases, LeavesTheseFieldsAndShowsTheseBoxes) {
    const ReadCase& c = GetParam();
    ModuleFixture fixture(c.users);
    AccessModule& module = fixture.module;
    module.CurrentUserID = c.forCurrentUser ? c.id : kEarlierID;
    module.CurrentUserName = kEarlierName;
    module.CurrentPassword = kEarlierPassword;
    module.CurrentLevel = kEarlierLevel;
    module.CurrentLastChange = kEarlierChange;
    module.CurrentExpires = kEarlierExpiry;
    Text userInfo = c.forCurrentUser ? kUntouched : c.id;

    const bool found = ReadUser(module, c.forCurrentUser, userInfo).found();

    EXPECT_EQ(found, c.found);
    EXPECT_EQ(StateOf(module), c.state);
    EXPECT_EQ(userInfo, c.userInfo);
    EXPECT_EQ(fixture.windowing.boxes, c.boxes);
    EXPECT_EQ(fixture.windowing.beeps, 0);
    EXPECT_EQ(fixture.windowing.pointers, (std::vector<MousePointer>{vbHourglass, vbDefault}));
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ReadUserCases, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The login passes CurrentUserID itself as UserInfo; current-user mode must not write it.
TEST(ReadUser, CurrentUserModeWithTheIDAsUserInfo) {
    ModuleFixture fixture({kAdmin, kSmith});
    AccessModule& module = fixture.module;
    module.CurrentUserID = "ADMIN";
    EXPECT_TRUE(ReadUser(module, true, module.CurrentUserID));
    EXPECT_EQ(module.CurrentUserID, "ADMIN");
    EXPECT_EQ(module.CurrentPassword, "LANTERN9");
    EXPECT_EQ(module.CurrentUserName, "SYSTEM ADMINISTRATOR");
}

// The Password fields of the legacy file, exported with mdbtools, read through the store.
TEST(ReadUser, ReadsTheLegacyCipherTexts) {
    const struct {
        Text id;
        Text password;
        State state;
    } rows[] = {
        {"ADMIN",
         "C858F835E048FF3C 6A29B79C481D57AC7B485C592DC6AD674898FDE76E256D1201C2A2F 956ED6CED 569FA5BFF50F847CD8CAE92",
         {"ADMIN", "ADMIN NAME", "LANTERN9", "5", "11/2/2026 2:05:09 PM", "1/31/2027 2:05:09 PM"}},
        {"MGR01",
         "109988BC6BD974D92579B991AE94ACA9B5A8BB83CA92A9AB93ED52EA65C16A94AB96A4A4BE83D073D62D 152E267F946181C5DDF44",
         {"MGR01", "MGR01 NAME", "\xC4PFEL77", "4", "7/25/2026 2:05:09 PM", "10/23/2026 2:05:09 PM"}},
        {"GUEST",
         "FF1A3EF855CA7DB0922F2CC994B284C79887D67BD83B B48 A19 756E66A",
         {"GUEST", "GUEST NAME", "WELCOME1", "1", "12/1/2026", "3/1/2027"}},
    };
    std::vector<FixtureUser> users;
    for (const auto& row : rows) {
        users.push_back({row.id, row.id + " NAME", "PLACEHOLDER|0|X|Y"});
    }
    ModuleFixture fixture(users);
    std::string sql;
    for (const auto& row : rows) {
        sql += "UPDATE Passwords SET Password = '" + row.password + "' WHERE UserID = '" + row.id + "';\n";
    }
    ASSERT_TRUE(testing::RunShell(fixture.UserFile(), sql));
    for (const auto& row : rows) {
        fixture.module.CurrentUserID = row.id;
        EXPECT_TRUE(ReadUser(fixture.module, true, fixture.module.CurrentUserID)) << row.id;
        EXPECT_EQ(StateOf(fixture.module), row.state);
    }
    EXPECT_TRUE(fixture.windowing.boxes.empty());
}

// A failing step shows its box and the call goes on with the next step.
TEST(ReadUser, StoreFailuresAreShownAndTheCallGoesOn) {
    ModuleFixture fixture({kAdmin, kSmith});
    AccessModule& module = fixture.module;
    ASSERT_TRUE(testing::RunShell(fixture.UserFile(), "DROP TABLE Passwords; DROP TABLE PasswordsRecordCount;"));
    module.CurrentUserID = "ADMIN";
    module.CurrentUserName = kEarlierName;
    Text userInfo = kUntouched;

    EXPECT_FALSE(ReadUser(module, true, userInfo));

    // Moving to the last record and reading the count fail; the table then counts as empty.
    // Where the store keeps its count is its own business, hence only the start of the second.
    ASSERT_EQ(fixture.windowing.boxes.size(), 2u);
    EXPECT_EQ(fixture.windowing.boxes[0],
              (ShownBox{"Read Error Occurred. no such table: Passwords", vbCritical, " Error No. 1"}));
    EXPECT_EQ(fixture.windowing.boxes[1].prompt.rfind("Read Error Occurred. no such table: ", 0), 0u);
    EXPECT_EQ(fixture.windowing.boxes[1].style, vbCritical);
    EXPECT_EQ(fixture.windowing.boxes[1].title, " Error No. 1");
    EXPECT_EQ(module.CurrentUserID, "~");
    EXPECT_EQ(module.CurrentPassword, "~");
    EXPECT_EQ(module.CurrentUserName, kEarlierName);
    EXPECT_EQ(userInfo, kUntouched);
    EXPECT_EQ(fixture.windowing.pointers, (std::vector<MousePointer>{vbHourglass, vbDefault}));
}

// A Password too long to decipher: the splitting works on the cipher text as read.
TEST(ReadUser, OverflowingPasswordField) {
    const Text huge(40000, 'A');
    const ShownBox overflow{"Read Error Occurred. Overflow", vbCritical, " Error No. 6"};
    for (const bool forCurrentUser : {true, false}) {
        SCOPED_TRACE(forCurrentUser ? "current user" : "info");
        ModuleFixture fixture({kAdmin, {"HUGE", "HUGE FIELD", "PLACEHOLDER"}});
        ASSERT_TRUE(testing::RunShell(fixture.UserFile(),
                                      "UPDATE Passwords SET Password = '" + huge + "' WHERE UserID = 'HUGE';"));
        AccessModule& module = fixture.module;
        module.CurrentUserID = "HUGE";
        module.CurrentPassword = kEarlierPassword;
        module.CurrentLastChange = kEarlierChange;
        Text userInfo = forCurrentUser ? kUntouched : "HUGE";

        EXPECT_FALSE(ReadUser(module, forCurrentUser, userInfo));

        if (forCurrentUser) {
            EXPECT_EQ(fixture.windowing.boxes,
                      (std::vector<ShownBox>{overflow, kInvalidArgumentBox, kInvalidArgumentBox}));
            EXPECT_EQ(module.CurrentUserName, "HUGE FIELD");
            EXPECT_EQ(module.CurrentPassword, kEarlierPassword);
            EXPECT_EQ(module.CurrentLevel, "A");
            EXPECT_EQ(module.CurrentLastChange, kEarlierChange);
            EXPECT_EQ(module.CurrentExpires, huge);
            EXPECT_EQ(userInfo, kUntouched);
        } else {
            EXPECT_EQ(fixture.windowing.boxes, (std::vector<ShownBox>{overflow}));
            EXPECT_EQ(userInfo, huge);
        }
        EXPECT_EQ(fixture.windowing.pointers, (std::vector<MousePointer>{vbHourglass, vbDefault}));
    }
}

// The lookup reads and never writes: the file is the same afterwards.
TEST(ReadUser, LeavesTheFileAsItWas) {
    ModuleFixture fixture({kAdmin, kSmith, {"NOBAR", "NO BARS", "NOBARSHERE"}});
    const auto before = testing::RawRows(fixture.UserFile());
    for (const Text id : {"ADMIN", "NOBAR", "NOBODY"}) {
        fixture.module.CurrentUserID = id;
        Text info = id;
        (void)ReadUser(fixture.module, true, fixture.module.CurrentUserID);
        (void)ReadUser(fixture.module, false, info);
    }
    EXPECT_EQ(testing::RawRows(fixture.UserFile()), before);
}

} // namespace
} // namespace tallowick
