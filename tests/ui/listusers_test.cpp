// The user list on real widgets and a real user file: who sees which lines, their order, the
// details box of a line (also for an ID holding a comma and for damaged records), and its look.
#include "UiTestKit.h"
#include "records/DateTimeText.h"
#include "store/RecordSet.h"
#include "store/SqliteUserTable.h"
#include "support/UserFileFixture.h"
#include "ui/UserListBox.h"
#include "ui/frmListUsers.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>

namespace tallowick::testing {
namespace {

// Year, minute and second are fixed, so only month, day and hour tell stamps apart: Stamp(1, 2, 3)
// is 2 January 2026, 03:04:05. Expected boxes are built with the same function and therefore match
// the stored text.
Text Stamp(int month, int day, int hour) {
    return DateTimeText(QDateTime(QDate(2026, month, day), QTime(hour, 4, 5)));
}

// A well-formed password text is password, level, last change and expiry, parted by bars. The
// stamps differ between records, so details taken from the wrong record cannot match. The BROKEN
// records lack bars or have an empty field. ZED has level 4, enough to list everyone after a plain
// login.
std::vector<FixtureUser> Users() {
    return {
        {"ZED", "ZED ZULU", "ZPW|4|" + Stamp(1, 2, 3) + "|" + Stamp(4, 2, 3)},
        {"AB,C", "COMMA USER", "ABCPW|2|" + Stamp(2, 3, 4) + "|" + Stamp(5, 4, 4)},
        {"AB", "PLAIN AB", "ABPW|1|" + Stamp(3, 4, 5) + "|" + Stamp(6, 2, 5)},
        {"LOW", "LOW USER", "LOWPW|3|" + Stamp(7, 8, 9) + "|" + Stamp(10, 6, 9)},
        {"Abd", "MIXED CASE", "ABDPW|2|" + Stamp(8, 1, 1) + "|" + Stamp(11, 1, 1)},
        {"NONAME", "", "NNPW|1|" + Stamp(9, 9, 9) + "|" + Stamp(12, 8, 9)},
        {"BROKEN0", "NO BARS", "NOBARSPW"},
        {"BROKEN1", "ONE BAR", "ONEPW|5"},
        {"BROKEN2", "TWO BARS", "TWOPW|5|" + Stamp(1, 1, 1)},
        {"BROKEN3", "EMPTY LEVEL", "EMPTYPW||" + Stamp(1, 1, 2) + "|" + Stamp(4, 1, 2)},
    };
}

// Sorted, while Users() is not. An empty name still leaves the comma and space behind the ID, as
// in "NONAME, ".
const std::vector<Text> kAllLines = {
    "AB, PLAIN AB",      "AB,C, COMMA USER",     "Abd, MIXED CASE", "BROKEN0, NO BARS", "BROKEN1, ONE BAR",
    "BROKEN2, TWO BARS", "BROKEN3, EMPTY LEVEL", "LOW, LOW USER",   "NONAME, ",         "ZED, ZED ZULU",
};

struct LevelCase {
    const char* name;
    // Text and not a number, because values that are no digit, and an empty one, are cases too.
    Text level;
    bool listsEveryone;
};

class ListByLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ListByLevel, FourOrMoreListsEveryoneOthersOnlyThemselves) {
    const LevelCase& c = GetParam();
    ModuleFixture fixture(Users());
    fixture.LogIn("LOW");
    // Changes only the logged-in state; the record of LOW keeps level 3. The form must therefore
    // go by the module's level.
    fixture.module.CurrentLevel = c.level;
    // The own line is built from the current-user state, not from the record.
    fixture.module.CurrentUserName = "RENAMED LOW";
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    std::vector<Text> lines;
    std::vector<Text> ids;
    RunModal(form, [&] {
        lines = controls.Lines();
        // UserIDAt belongs to UserListBox, so the view is cast first. If the cast fails, the
        // ASSERT leaves only the lambda, and the empty ids make the comparisons below fail as
        // well.
        const auto* box = dynamic_cast<const UserListBox*>(controls.lbxUserList);
        ASSERT_NE(box, nullptr);
        for (int row = 0; row < box->count(); ++row) {
            ids.push_back(box->UserIDAt(row));
        }
    });
    if (c.listsEveryone) {
        EXPECT_EQ(lines, kAllLines);
        // Each line carries its own record's ID, commas and all.
        EXPECT_EQ(ids, (std::vector<Text>{"AB", "AB,C", "Abd", "BROKEN0", "BROKEN1", "BROKEN2", "BROKEN3", "LOW",
                                          "NONAME", "ZED"}));
    } else {
        // The new name shows that the line comes from the module, as the record still says "LOW
        // USER".
        EXPECT_EQ(lines, std::vector<Text>{"LOW, RENAMED LOW"});
        EXPECT_EQ(ids, std::vector<Text>{"LOW"});
    }
    // Loading must not complain about the damaged records; they are listed like the others.
    EXPECT_TRUE(fixture.windowing.boxes.empty());
}

// Levels 3 and 4 mark the border, and 9 shows that there is no upper limit. "x" and "|" both have
// higher character codes than "4", so a bare character comparison would wrongly list everyone for
// them.
INSTANTIATE_TEST_SUITE_P(Levels, ListByLevel,
                         ::testing::Values(LevelCase{"Guest", "1", false}, LevelCase{"Staff", "2", false},
                                           LevelCase{"Supervisor", "3", false}, LevelCase{"Management", "4", true},
                                           LevelCase{"Administrator", "5", true}, LevelCase{"Nine", "9", true},
                                           LevelCase{"NotADigit", "x", false}, LevelCase{"Bar", "|", false},
                                           LevelCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DetailsCase {
    const char* name;
    Text line;
    Text box;
};

class ListDetails : public ::testing::TestWithParam<DetailsCase> {};

// Opens the same line twice, by the button and by a double click, and expects the same single box
// from both.
TEST_P(ListDetails, MoreInfoAndDoubleClickShowTheLinesOwnRecord) {
    const DetailsCase& c = GetParam();
    ModuleFixture fixture(Users());
    fixture.LogIn("ZED");
    // Taken after the login, so that anything the login itself might write does not count against
    // the dialog.
    const auto fileBefore = ReadUserFile(fixture.UserFile());
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    std::vector<ShownBox> byButton;
    std::vector<ShownBox> byDoubleClick;
    int beeps = -1;
    RunModal(form, [&] {
        const QModelIndex item = controls.Line(c.line);
        ASSERT_TRUE(item.isValid());
        controls.lbxUserList->setCurrentIndex(item);
        controls.btnMore->click();
        // Copied before Clear empties the recorder, which then collects only what the double click
        // causes.
        byButton = fixture.windowing.boxes;
        fixture.windowing.Clear();
        // Without a selection the double click has to work from the line it hits, not from what
        // the button step left selected.
        controls.lbxUserList->clearSelection();
        controls.DoubleClick(item);
        byDoubleClick = fixture.windowing.boxes;
        beeps = fixture.windowing.beeps;
    });
    const std::vector<ShownBox> expected = {{c.box, 64, "Details"}};
    EXPECT_EQ(byButton, expected);
    EXPECT_EQ(byDoubleClick, expected);
    EXPECT_EQ(beeps, 0);
    // The dialog writes nothing.
    const auto fileAfter = ReadUserFile(fixture.UserFile());
    // Stops here if the sizes differ, because the loop indexes both lists with the same i.
    ASSERT_EQ(fileAfter.size(), fileBefore.size());
    for (size_t i = 0; i < fileAfter.size(); ++i) {
        EXPECT_EQ(fileAfter[i].id, fileBefore[i].id);
        EXPECT_EQ(fileAfter[i].passwordText, fileBefore[i].passwordText);
    }
}

// Builds the expected text with a carriage return between the four parts. The line is passed as
// listed, the other values as they should come from the record. An empty value leaves its label
// standing with nothing after it.
Text Box(const Text& line, const Text& level, const Text& lastChange, const Text& expires) {
    return "ID & Name: " + line + "\rTask Level is " + level + "\rLast Change was " + lastChange + "\rExpires on " +
           expires;
}

// Cases for records with all their bars come first, then the damaged ones. For "EMPTYPW||..." the
// expected level is the bar itself, the character right after the first bar, while both dates are
// still found. "ONEPW|5" gives level 5 and two empty dates.
INSTANTIATE_TEST_SUITE_P(
    Records, ListDetails,
    ::testing::Values(
        DetailsCase{"WellFormed", "ZED, ZED ZULU", Box("ZED, ZED ZULU", "4", Stamp(1, 2, 3), Stamp(4, 2, 3))},
        DetailsCase{"IDWithAComma", "AB,C, COMMA USER", Box("AB,C, COMMA USER", "2", Stamp(2, 3, 4), Stamp(5, 4, 4))},
        DetailsCase{"IDThatACutCommaIDWouldFind", "AB, PLAIN AB",
                    Box("AB, PLAIN AB", "1", Stamp(3, 4, 5), Stamp(6, 2, 5))},
        DetailsCase{"LowerCaseID", "Abd, MIXED CASE", Box("Abd, MIXED CASE", "2", Stamp(8, 1, 1), Stamp(11, 1, 1))},
        DetailsCase{"EmptyName", "NONAME, ", Box("NONAME, ", "1", Stamp(9, 9, 9), Stamp(12, 8, 9))},
        DetailsCase{"EmptyLevelField", "BROKEN3, EMPTY LEVEL",
                    Box("BROKEN3, EMPTY LEVEL", "|", Stamp(1, 1, 2), Stamp(4, 1, 2))},
        // Damaged records: what can be split, never the password before the first bar.
        DetailsCase{"NoBars", "BROKEN0, NO BARS", Box("BROKEN0, NO BARS", "", "", "")},
        DetailsCase{"OneBar", "BROKEN1, ONE BAR", Box("BROKEN1, ONE BAR", "5", "", "")},
        DetailsCase{"TwoBars", "BROKEN2, TWO BARS", Box("BROKEN2, TWO BARS", "5", Stamp(1, 1, 1), "")}),
    [](const auto& info) { return std::string(info.param.name); });

// The record is deleted after the list was filled, so its line is still there. The box then shows
// a bar as level and empty dates, unlike a record without bars, whose level is empty.
TEST(ListDetails, ALineWhoseRecordIsGoneShowsTheAbsentMark) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ZED");
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    RunModal(form, [&] {
        // The test deletes through the module's own record set, so the current position is moved
        // under the open form. More Info has to search again by the line's ID.
        RecordSet& records = *fixture.module.UserRecords;
        ASSERT_TRUE(records.FindFirst("AB").ok());
        ASSERT_TRUE(records.Delete().ok());
        controls.lbxUserList->setCurrentIndex(controls.Line("AB, PLAIN AB"));
        controls.btnMore->click();
    });
    EXPECT_EQ(fixture.windowing.boxes, (std::vector<ShownBox>{{Box("AB, PLAIN AB", "|", "", ""), 64, "Details"}}));
}

// The box mixes two sources: its first part repeats the listed line with the module's changed
// name, while level and dates must come from the file.
TEST(ListDetails, TheOwnLineOfALowLevelUserComesFromTheRecord) {
    ModuleFixture fixture(Users());
    fixture.LogIn("LOW");
    fixture.module.CurrentUserName = "RENAMED LOW";
    // This text would turn up in the box if the last change were taken from the module.
    fixture.module.CurrentLastChange = "not from here";
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    RunModal(form, [&] {
        // At level 3 the list holds only the user's own line, so row 0 is that of LOW.
        controls.lbxUserList->setCurrentIndex(controls.lbxUserList->model()->index(0, 0));
        controls.btnMore->click();
    });
    EXPECT_EQ(fixture.windowing.boxes,
              (std::vector<ShownBox>{{Box("LOW, RENAMED LOW", "3", Stamp(7, 8, 9), Stamp(10, 6, 9)), 64, "Details"}}));
}

TEST(ListDetails, NoSelectedLineGivesABeepAndNoBox) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ZED");
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    bool anySelected = true;
    RunModal(form, [&] {
        // Cleared after opening, so the single beep expected below can only come from the click.
        fixture.windowing.Clear();
        anySelected = controls.lbxUserList->selectionModel()->hasSelection();
        controls.btnMore->click();
    });
    EXPECT_FALSE(anySelected);
    EXPECT_EQ(fixture.windowing.events, std::vector<std::string>{"beep"});
}

TEST(ListLoad, AnEmptyTableGivesAnEmptyList) {
    ModuleFixture fixture({});
    // There is no user to log in, so the level is set by hand to one that lists everyone. That
    // makes the load walk the empty table instead of showing an own line.
    fixture.module.CurrentLevel = "5";
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    // Starts at -1, so that a run that never read the count is not taken for an empty list.
    int count = -1;
    RunModal(form, [&] {
        count = controls.lbxUserList->model()->rowCount();
        controls.btnMore->click();
    });
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(fixture.windowing.boxes.empty());
}

// Runs one form object twice with a delete in between. Lines kept from the first run would show up
// as duplicates or as a leftover LOW.
TEST(ListLoad, EachLoadBuildsTheListAnew) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ZED");
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    std::vector<Text> first;
    std::vector<Text> second;
    EXPECT_TRUE(RunModal(form, [&] {
        first = controls.Lines();
        controls.Cancel->click();
    }));
    RecordSet& records = *fixture.module.UserRecords;
    ASSERT_TRUE(records.FindFirst("LOW").ok());
    ASSERT_TRUE(records.Delete().ok());
    RunModal(form, [&] { second = controls.Lines(); });
    EXPECT_EQ(first, kAllLines);
    std::vector<Text> withoutLow = kAllLines;
    std::erase(withoutLow, Text("LOW, LOW USER"));
    EXPECT_EQ(second, withoutLow);
}

// The user file's real table, except that one row of a walk fails to come as a damaged file
// would make it.
class FailingMove : public UserTable {
public:
    // Takes over the real table and counts from one: with failingRow 4 the fourth call of NextRow
    // fails.
    FailingMove(std::unique_ptr<UserTable> real, int failingRow) : real_(std::move(real)), left_(failingRow) {}

    Outcome<bool> FindFirst(const std::string& foldedID, StoredRow& row) override {
        return real_->FindFirst(foldedID, row);
    }
    Outcome<bool> Last(StoredRow& row) override { return real_->Last(row); }
    Outcome<bool> NextRow(RowKey after, StoredRow& row) override {
        // The count covers all calls of NextRow and does not start again with a new walk. Only the
        // call that brings it to zero fails, without reaching the real table; later calls go
        // through again.
        if (--left_ == 0) {
            return Error{266, "disk I/O error"};
        }
        return real_->NextRow(after, row);
    }
    // Passed on like the other calls, so that the wrapped table sees the end of a walk just as it
    // would in normal use.
    void LeaveWalk() override { real_->LeaveWalk(); }
    Outcome<std::optional<std::string>> PasswordOf(RowKey key) override { return real_->PasswordOf(key); }
    Outcome<long> Count() override { return real_->Count(); }
    Outcome<bool> Insert(const StoredRow& row, const std::string& foldedID) override {
        return real_->Insert(row, foldedID);
    }
    Outcome<bool> Rewrite(const StoredRow& read, const std::string& userName, const std::string& password) override {
        return real_->Rewrite(read, userName, password);
    }
    Outcome<bool> Exists(RowKey key) override { return real_->Exists(key); }
    Outcome<bool> Remove(const StoredRow& read) override { return real_->Remove(read); }
    bool HasLookupIndex() const override { return real_->HasLookupIndex(); }
    Status BeginReads() override { return real_->BeginReads(); }
    void EndReads() override { real_->EndReads(); }
    Status BeginTransaction() override { return real_->BeginTransaction(); }
    Status CommitTransaction() override { return real_->CommitTransaction(); }
    void RollbackTransaction() override { real_->RollbackTransaction(); }

private:
    std::unique_ptr<UserTable> real_;
    int left_;
};

TEST(ListLoad, AFailingMoveEndsTheWalkWithAReadError) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ZED");
    // A second table object on the fixture's own database, so the wrapped table reads the records
    // written from Users().
    auto table = OpenSqliteUserTable(fixture.database);
    ASSERT_TRUE(table.ok());
    // MoveFirst reads the first row, each MoveNext one more: the third MoveNext fails.
    fixture.module.UserRecords =
        std::make_unique<RecordSet>(std::make_unique<FailingMove>(std::move(table).value(), 4));
    // Built after the record set was exchanged. The login came before the exchange, so none of its
    // reads use up the count to the failing row.
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    // The box must not keep the file locked while the user reads it: another instance writes.
    int writeBehindTheBox = -1;
    // Runs while the box is up and writes through a separate connection. No busy timeout is set,
    // so SQLite reports a lock at once instead of waiting for it to go away.
    fixture.windowing.onBox = [&](const ShownBox&) {
        sqlite3* other = nullptr;
        // Opened without the create flag, so a wrong path cannot quietly produce a new database.
        sqlite3_open_v2(fixture.UserFile().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        writeBehindTheBox =
            sqlite3_exec(other, "INSERT INTO Passwords VALUES('OTHER', 'OTHER', '0A1B')", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    };
    std::vector<Text> lines;
    bool open = false;
    RunModal(form, [&] {
        lines = controls.Lines();
        open = form.isVisible();
    });
    EXPECT_TRUE(open);
    // The starting value of -1 is not SQLITE_OK, so this also fails if the box never came up.
    EXPECT_EQ(writeBehindTheBox, SQLITE_OK);
    // The first three records of the file, sorted.
    EXPECT_EQ(lines, (std::vector<Text>{"AB, PLAIN AB", "AB,C, COMMA USER", "ZED, ZED ZULU"}));
    // The number and the text come from the Error that NextRow returned. The pointer must be set
    // back after a failed load too.
    EXPECT_EQ(fixture.windowing.events, (std::vector<std::string>{"pointer 11",
                                                                  "box 16  Error No. 266|Read Error Occurred. disk "
                                                                  "I/O error",
                                                                  "pointer 0"}));
}

TEST(ListLook, CaptionControlsAndKeys) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ZED");
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    QWidget* focus = nullptr;
    bool openAfterKeys = false;
    bool anyDefault = true;
    RunModal(form, [&] {
        fixture.windowing.Clear();
        focus = form.focusWidget();
        // Were either button the default, Return in the list could press it.
        anyDefault = controls.btnMore->isDefault() || controls.Cancel->isDefault();
        // No line is selected, so a Return that reached More Info would at least beep, and the
        // empty event list below would not hold.
        QTest::keyClick(controls.lbxUserList, Qt::Key_Return);
        QTest::keyClick(controls.lbxUserList, Qt::Key_Escape);
        openAfterKeys = form.isVisible();
    });
    EXPECT_EQ(form.windowTitle(), QStringLiteral("List Users"));
    EXPECT_EQ(form.size(), QSize(TwipsToPixels(4095), TwipsToPixels(1680)));
    // Differing limits mean that the user can resize the window.
    EXPECT_NE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(focus, controls.lbxUserList);
    EXPECT_FALSE(anyDefault);
    EXPECT_TRUE(openAfterKeys);
    EXPECT_TRUE(fixture.windowing.events.empty());

    const struct {
        QWidget* control;
        int left, top, width, height;
    } places[] = {
        {controls.lbxUserList, 120, 120, 2892, 1200},
        {controls.Cancel, 3120, 960, 852, 372},
        {controls.btnMore, 3120, 240, 852, 372},
    };
    // The object name is added to the message because the loop would otherwise not tell which
    // control is out of place.
    for (const auto& p : places) {
        EXPECT_EQ(p.control->geometry(), TwipsRect(p.left, p.top, p.width, p.height))
            << p.control->objectName().toStdString();
    }
    EXPECT_EQ(controls.Cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(controls.btnMore->text(), QStringLiteral("More Info"));
    EXPECT_TRUE(controls.lbxUserList->font().bold());
    EXPECT_TRUE(controls.Cancel->font().bold());
    // More Info is the one control here without bold type, so its font is checked apart from the
    // others.
    EXPECT_FALSE(controls.btnMore->font().bold());
    EXPECT_DOUBLE_EQ(controls.btnMore->font().pointSizeF(), 8.25);
    // Tells the view that all lines have the same height, so Qt need not measure each one.
    EXPECT_TRUE(controls.lbxUserList->uniformItemSizes());
    // Tab goes from the list to Cancel and only then to More Info, although More Info sits higher
    // on the form.
    EXPECT_EQ(TabChain(controls.lbxUserList, 4),
              (std::vector<QWidget*>{controls.lbxUserList, controls.Cancel, controls.btnMore}));
}

// Both ways out must end the modal run, and the second run shows that the form can be opened again
// after Cancel.
TEST(ListLook, CancelAndTheCloseBoxUnload) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ZED");
    frmListUsers form(fixture.module, nullptr);
    ListControls controls(form);
    EXPECT_TRUE(RunModal(form, [&] { controls.Cancel->click(); }));
    EXPECT_TRUE(RunModal(form, [&] { form.close(); }));
    EXPECT_FALSE(fixture.windowing.ended);
}

} // namespace
} // namespace tallowick::testing
