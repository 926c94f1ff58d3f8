// The new-user dialog on real widgets and a real user file: its state table, the required
// fields and length limits, the existing-ID question, the separator refusals, the ways out.
#include "UiTestKit.h"
#include "records/DateTimeText.h"
#include "records/NewUserRules.h"
#include "support/UserFileFixture.h"
#include "text/CodePage.h"
#include "ui/frmNewUser.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace tallowick::testing {
namespace {

// Expected boxes are compared as whole values, so prompt, style and title must match to the
// letter. The spelling and doubled spaces in expected texts here are part of what is checked and
// cannot be tidied in the test alone.
const ShownBox kMismatch{"Sorry - entries do not match", vbExclamation, "Password"};
const ShownBox kEditQuestion{"User Exist! Is this an Edit?", vbCritical | vbYesNo, "Edit of Existing User"};
const ShownBox kUpdated{"Updates were successfull.", vbInformation, "Update OK"};

class NewUserTest : public ::testing::Test {
protected:
    // The body runs after the member initialisers below, so the form is already built, though not
    // shown, when the login happens. The baseline is read after the login, so whatever the login
    // may write to the file counts as already there.
    NewUserTest() {
        fixture.LogIn("admin");
        before = ReadUserFile(fixture.UserFile());
    }

    // Shows the dialog modally, as the menu does; a dialog the steps leave open is unloaded as
    // by its close box.
    bool RunModal(const std::function<void()>& steps) { return testing::RunModal(form, steps, LeftOpen::Unload); }

    // fromLatin1 maps each byte to the code point of the same number, so "\xE9" reaches the box as
    // e with acute. Bytes from 0x80 to 0x9F would arrive as C1 controls instead of the code page's
    // letters, which is why the euro test builds its texts from QChar values.
    static void Type(QLineEdit* box, const Text& text) { box->setText(QString::fromLatin1(text)); }
    // Fills the three text boxes and presses OK once. The level box is left alone, so a test can
    // set it before or between entries and it stays as set.
    void Enter(const Text& name, const Text& id, const Text& password) {
        Type(txtName, name);
        Type(txtID, id);
        Type(txtPwd, password);
        cmdOK->click();
    }
    // The first entry and its verification.
    void EnterTwice(const Text& name, const Text& id, const Text& password) {
        // Both calls fill all three boxes, because the first accepted OK empties the password box
        // and leaves the name and ID in place. An ID already in the file would bring up the edit
        // question, so callers pass a new one.
        Enter(name, id, password);
        Enter(name, id, password);
    }
    QString Message() const { return lblPwd->text(); }
    // QWidget::focusWidget gives the child that last received setFocus in this window, whether or
    // not the window is active, so the focus checks do not depend on the desktop activating the
    // dialog.
    QString Focused() const { return form.focusWidget() != nullptr ? form.focusWidget()->objectName() : QString(); }
    // Reads the file again on each call, so the tests judge what was written and not what the
    // dialog holds in memory.
    std::vector<FixtureUser> Stored() const { return ReadUserFile(fixture.UserFile()); }
    // The size is asserted first because the loop indexes the baseline by the position in the
    // stored list. ASSERT leaves only this helper; the calling test carries on after the failure.
    void ExpectNothingStored() const {
        const auto users = Stored();
        ASSERT_EQ(users.size(), before.size());
        for (size_t i = 0; i < users.size(); ++i) {
            EXPECT_EQ(Row(users[i]), Row(before[i]));
        }
    }

    // Must stay the first member: windowing is a reference into it and the form is built from its
    // module, and destruction in reverse order takes the form down before it. With two users in
    // the file, a single added user is found at index 2 and makes the count 3.
    ModuleFixture fixture{{
        {"ADMIN", "ADMINISTRATOR", ValidPasswordText("ADMINPW1", "5")},
        {"CAROL", "CAROL KING", ValidPasswordText("CAROLPW1", "2")},
    }};
    ScriptedWindowing& windowing = fixture.windowing;
    std::vector<FixtureUser> before;
    // One form object serves a whole test. A test that calls RunModal in a loop therefore reopens
    // the same dialog, and its later passes also rely on each opening starting clean.
    frmNewUser form{fixture.module, nullptr};
    // Finds the child widgets in the form, so it must be declared after the form and before the
    // pointers copied from it below.
    NewUserControls controls{form};
    QLineEdit* txtName = controls.txtName;
    QLineEdit* txtID = controls.txtID;
    QComboBox* cboTaskLevel = controls.cboTaskLevel;
    QLineEdit* txtPwd = controls.txtPwd;
    QPushButton* cmdOK = controls.cmdOK;
    QPushButton* cmdCancel = controls.cmdCancel;
    QLabel* lblPwd = controls.lblPwd;
};

TEST_F(NewUserTest, FormIsBuiltFromItsTable) {
    // Stops the test here if a control was not found, as the checks that follow dereference these
    // pointers.
    ASSERT_TRUE(txtName && txtID && cboTaskLevel && txtPwd && cmdOK && cmdCancel && lblPwd);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("New User Setup"));
    EXPECT_EQ(form.size(), QSize(TwipsToPixels(4050), TwipsToPixels(1695)));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.font().bold());

    // Positions and sizes are in twips, 1440 to the inch. The name box ends at 1080 + 2892 = 3972
    // and the buttons at 3000 + 972 = 3972, so their right edges line up inside the 4050 width.
    // This local array hides the fixture member of the same name; the copied pointers stay usable.
    const struct {
        const char* name;
        int left, top, width, height;
        bool bold;
    } controls[] = {
        {"txtName", 1080, 36, 2892, 288, false},       {"txtID", 1080, 360, 1812, 288, false},
        {"cboTaskLevel", 1080, 720, 1812, 300, false}, {"txtPwd", 1080, 1080, 1452, 288, true},
        {"cmdOK", 3000, 360, 972, 372, true},          {"cmdCancel", 3000, 840, 972, 372, true},
    };
    for (const auto& control : controls) {
        auto* widget = form.findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_EQ(widget->geometry(), TwipsRect(control.left, control.top, control.width, control.height))
            << control.name;
        EXPECT_EQ(widget->font().bold(), control.bold) << control.name;
    }
    const struct {
        const char* name;
        const char* caption;
        int left, top;
    } labels[] = {
        {"lblPwd", "Mssgs", 120, 1440}, {"Label1(0)", "Password:", 120, 1200}, {"Label1(1)", "Name:", 120, 120},
        {"Label1(2)", "ID:", 120, 480}, {"Label1(3)", "Level:", 120, 816},
    };
    // Only position, caption and weight are checked for labels, not their size. The index in
    // brackets is part of the object name. The "Mssgs" caption of lblPwd matters later: tests take
    // it as the sign that no first entry has been accepted yet.
    for (const auto& label : labels) {
        auto* widget = form.findChild<QLabel*>(QString::fromLatin1(label.name));
        ASSERT_NE(widget, nullptr) << label.name;
        EXPECT_EQ(widget->text(), QString::fromLatin1(label.caption)) << label.name;
        EXPECT_EQ(widget->pos(), QPoint(TwipsToPixels(label.left), TwipsToPixels(label.top))) << label.name;
        EXPECT_TRUE(widget->font().bold()) << label.name;
    }
    EXPECT_EQ(txtPwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(txtName->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(cboTaskLevel->isEditable());
    EXPECT_EQ(cmdOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(cmdCancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cmdOK->isDefault());

    // The tab order is checked as a closed ring: six steps lead from the name box through the
    // fields and both buttons and back to the name box.
    EXPECT_EQ(NextTabStop(txtName), txtID);
    EXPECT_EQ(NextTabStop(txtID), cboTaskLevel);
    EXPECT_EQ(NextTabStop(cboTaskLevel), txtPwd);
    EXPECT_EQ(NextTabStop(txtPwd), cmdOK);
    EXPECT_EQ(NextTabStop(cmdOK), cmdCancel);
    EXPECT_EQ(NextTabStop(cmdCancel), txtName);
}

TEST_F(NewUserTest, LoadOffersTheFiveLevelsWhileShowingStaffWithNoneSelected) {
    RunModal([&] {
        ASSERT_EQ(cboTaskLevel->count(), 5);
        const char* items[] = {"1 - Guest", "2 - Staff", "3 - Supervisor", "4 - Management", "5 - Administrator"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(cboTaskLevel->itemText(i), QString::fromLatin1(items[i]));
        }
        // An index of -1 together with a visible text is possible because the box is editable. The
        // shown text, not the selected item, is what holds the level, so code reading the index
        // would find nothing here.
        EXPECT_EQ(cboTaskLevel->currentIndex(), -1);
        EXPECT_EQ(cboTaskLevel->currentText(), QStringLiteral("2 - Staff"));
        EXPECT_EQ(Focused(), QStringLiteral("txtName"));
        // Load centres the form before the platform gives it a frame.
        const float left = (windowing.screen.width - PixelsToTwips(form.width())) / 2;
        // The scripted screen is measured in twips, so the form's pixel size is converted before
        // the subtraction, and the result is turned back into pixels for comparison with pos().
        const float top = (windowing.screen.height - PixelsToTwips(form.height())) / 2;
        EXPECT_EQ(form.pos(), QPoint(TwipsToPixels(left), TwipsToPixels(top)));
    });
}

TEST_F(NewUserTest, AddsAUserWithIdAndNameUpperCased) {
    QDateTime start;
    QDateTime end;
    const bool closed = RunModal([&] {
        Enter("jos\xE9 brown", "jos\xE9", "Secret9");
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
        EXPECT_EQ(txtPwd->text(), QString());
        EXPECT_EQ(Focused(), QStringLiteral("txtPwd"));
        EXPECT_EQ(txtName->text(), QString::fromLatin1("jos\xE9 brown"));
        // A first entry that passes is silent: the only signs are the changed message line, the
        // emptied password box and the focus. Neither a beep nor a box is recorded.
        EXPECT_EQ(windowing.events, std::vector<std::string>{});
        // Entries that differ only in letter case match.
        Type(txtPwd, "SECRET9");
        // The two readings enclose the OK that writes the record. They are cut to whole seconds
        // like the stored time; a start with milliseconds, say 10:00:00.700, would lie after a
        // stored 10:00:00 and fail the range check.
        start = NowInWholeSeconds();
        cmdOK->click();
        end = NowInWholeSeconds();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kUpdated});
    EXPECT_EQ(windowing.beeps, 0);
    const auto users = Stored();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[2].id, "JOS\xC9");
    EXPECT_EQ(users[2].name, "JOS\xC9 BROWN");
    const auto fields = FieldsOf(users[2].passwordText);
    // The password text holds four fields in this order: password in capitals, level, time of last
    // change, time of expiry. The level is "2" because the untouched box shows "2 - Staff".
    ASSERT_EQ(fields.size(), 4u) << users[2].passwordText;
    EXPECT_EQ(fields[0], "SECRET9");
    EXPECT_EQ(fields[1], "2");
    const auto lastChange = ReadDateTimeText(fields[2]);
    const auto expires = ReadDateTimeText(fields[3]);
    ASSERT_TRUE(lastChange && expires) << users[2].passwordText;
    EXPECT_TRUE(*lastChange >= start && *lastChange <= end) << fields[2];
    // The expiry is the time of change plus 90 days, so the same enclosing pair is moved by 90
    // days instead of comparing with one exact second.
    EXPECT_TRUE(*expires >= start.addDays(90) && *expires <= end.addDays(90)) << fields[3];
    // Formatting the parsed time again must give the stored text back, which catches a record that
    // can be read but is written in another layout.
    EXPECT_EQ(fields[2], DateTimeText(*lastChange));
    EXPECT_EQ(fields[3], DateTimeText(*expires));
    EXPECT_EQ(Row(users[1]), Row(before[1]));
}

// The row with a two-blank ID also fixes the order of the checks. Two characters are below the ID
// minimum of 3, yet the empty password is what gets told, so the required tests for all three
// boxes come before any length test.
TEST_F(NewUserTest, RequiredFieldsAreToldInTheMessageLineInEitherState) {
    const struct {
        const char* name;
        const char* id;
        const char* password;
        const char* message;
        const char* focus;
    } cases[] = {
        {"", "", "", "User Name is required.", "txtName"},
        {"", "DAVE", "SECRET9", "User Name is required.", "txtName"},
        {"DAVE", "", "", "User ID is required.", "txtID"},
        {"DAVE", "", "SECRET9", "User ID is required.", "txtID"},
        {"DAVE", "DAVE", "", "Password is required.", "txtPwd"},
        // Blanks count as content: the length limits refuse this one, not the required test.
        {"DAVE", "  ", "", "Password is required.", "txtPwd"},
    };
    // The order of the two passes matters. The first ends with an accepted first entry and writes
    // nothing, leaving 2 users; the second verifies DAVE and makes it 3. Turned round, DAVE would
    // already exist in the later pass and the first count would be wrong.
    for (const bool verifying : {false, true}) {
        const bool closed = RunModal([&] {
            if (verifying) {
                Enter("DAVE", "DAVE", "SECRET9");
            }
            for (const auto& c : cases) {
                windowing.Clear();
                Enter(c.name, c.id, c.password);
                EXPECT_EQ(Message(), QString::fromLatin1(c.message)) << c.message;
                EXPECT_EQ(Focused(), QString::fromLatin1(c.focus)) << c.message;
                // The exact list also proves that no box was shown: a missing field gives one beep
                // and a text in the message line, unlike the length limits, which show a box.
                EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"}) << c.message;
            }
            // The state is unchanged: a verification writes, a first entry asks for one.
            Enter("DAVE", "DAVE", "SECRET9");
        });
        EXPECT_EQ(closed, verifying);
        EXPECT_EQ(Stored().size(), verifying ? 3u : 2u);
    }
}

// An empty message marks a case that must be accepted. Title and refusedField are then unused, so
// the null refusedField in those rows is never turned into a string.
struct LengthCase {
    const char* label;
    Text name;
    Text id;
    Text password;
    // Empty for entries that pass.
    Text message;
    Text title;
    const char* refusedField;
};

// Takes the whole fixture and adds the parameter, so each case gets its own user file and form,
// and cases cannot disturb one another.
class NewUserLengthTest : public NewUserTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(NewUserLengthTest, RefusesOutsideTheLimitsAndStoresInside) {
    const LengthCase& c = GetParam();
    const bool closed = RunModal([&] {
        Enter(c.name, c.id, c.password);
        if (c.message.empty()) {
            EXPECT_EQ(windowing.events, std::vector<std::string>{});
            EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
            Enter(c.name, c.id, c.password);
            // Leaves only the lambda. The checks on the result and on the file after RunModal
            // still run for accepted cases.
            return;
        }
        // The beep comes before the box. In the recorded text 48 is the value of vbExclamation,
        // followed by the title, a bar and the prompt.
        EXPECT_EQ(windowing.events, (std::vector<std::string>{"beep", "box 48 " + c.title + "|" + c.message}));
        auto* refused = form.findChild<QLineEdit*>(QString::fromLatin1(c.refusedField));
        EXPECT_EQ(refused->text(), QString());
        EXPECT_EQ(form.focusWidget(), refused);
        // Only the offending box is emptied. The other two keep their text, so the user has one
        // entry to repeat.
        for (QLineEdit* other : {txtName, txtID, txtPwd}) {
            if (other != refused) {
                EXPECT_FALSE(other->text().isEmpty()) << other->objectName().toStdString();
            }
        }
        // Still the first entry.
        EXPECT_EQ(Message(), QStringLiteral("Mssgs"));
    });
    EXPECT_EQ(closed, c.message.empty());
    const auto users = Stored();
    if (!c.message.empty()) {
        EXPECT_EQ(users.size(), 2u);
        return;
    }
    ASSERT_EQ(users.size(), 3u);
    // Compared without upper-casing because the accepted cases hold only capitals, digits and
    // blanks. The blanks-only case shows that nothing is trimmed: three blanks are stored as three
    // blanks.
    EXPECT_EQ(users[2].id, c.id);
    EXPECT_EQ(users[2].name, c.name);
    EXPECT_EQ(FieldsOf(users[2].passwordText).at(0), c.password);
}

// The limits are 1 to 50 for the name, 3 to 25 for the ID and 6 to 15 for the password, with cases
// on each edge and one step outside, apart from the empty ones tested above. NameAndIdBoth breaks
// the password limit too and still reports the name. The label becomes part of the test name, so
// it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, NewUserLengthTest,
    ::testing::Values(LengthCase{"NameOf51", Text(51, 'N'), "DAVE", "SECRET9",
                                 "User Name too long - maximum is  50 characters.", "User Name", "txtName"},
                      LengthCase{"IdOf2", "DAVE", "DA", "SECRET9", "User ID too short - minimum is  3 characters.",
                                 "User ID", "txtID"},
                      LengthCase{"IdOf26", "DAVE", Text(26, 'I'), "SECRET9",
                                 "User ID too long - maximum is  25 characters.", "User ID", "txtID"},
                      LengthCase{"PasswordOf5", "DAVE", "DAVE", "SECR5",
                                 "Password too short - minimum is  6 characters.", "Password", "txtPwd"},
                      LengthCase{"PasswordOf16", "DAVE", "DAVE", Text(16, 'P'),
                                 "Password too long - maximum is  15 characters.", "Password", "txtPwd"},
                      // The first limit broken is the one told.
                      LengthCase{"NameAndIdBoth", Text(51, 'N'), "DA", "SECR5",
                                 "User Name too long - maximum is  50 characters.", "User Name", "txtName"},
                      LengthCase{"NameOf50IdOf3PasswordOf6", Text(50, 'N'), "DAV", "SECRE6", "", "", nullptr},
                      LengthCase{"NameOf1IdOf25PasswordOf15", "D", Text(25, 'I'), Text(15, 'P'), "", "", nullptr},
                      LengthCase{"BlanksOnlyNameAndId", "   ", "   ", "SECRET9", "", "", nullptr}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.label); });

TEST_F(NewUserTest, MismatchAsksToReEnterAndTakesTheNextOkAsAFirstEntry) {
    const bool closed = RunModal([&] {
        Enter("DAVE", "DAVE", "secret9");
        windowing.Clear();
        Enter("DAVE", "DAVE", "other99");
        EXPECT_EQ(windowing.events, (std::vector<std::string>{"beep", "box 48 Password|Sorry - entries do not match"}));
        EXPECT_EQ(Message(), QStringLiteral("Re-enter New password:"));
        EXPECT_EQ(txtPwd->text(), QStringLiteral("other99"));
        // The refused password stays in the box fully selected, so typing replaces it, while
        // pressing OK at once offers it again.
        EXPECT_EQ(txtPwd->selectionStart(), 0);
        EXPECT_EQ(txtPwd->selectedText(), QStringLiteral("other99"));
        EXPECT_EQ(Focused(), QStringLiteral("txtPwd"));

        windowing.Clear();
        // Pressed without retyping: "other99" now serves as the new first entry and "secret9" is
        // forgotten. That is why "OTHER99" verifies in the next step and is what ends up in the
        // file.
        cmdOK->click();
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
        EXPECT_EQ(windowing.events, std::vector<std::string>{});
        Type(txtPwd, "OTHER99");
        cmdOK->click();
    });
    EXPECT_TRUE(closed);
    const auto users = Stored();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(FieldsOf(users[2].passwordText).at(0), "OTHER99");
}

TEST_F(NewUserTest, ExistingIdConfirmedAsAnEditRewritesItsRecord) {
    for (const char* typed : {"CAROL", "carol", "CaRoL"}) {
        windowing.Clear();
        // LastAnswer lives in the module and outlasts a pass, so it is reset here; otherwise the
        // check after the dialog could be met by the Yes of the pass before. The answer has to be
        // queued before the steps run, as the question comes up in the middle of them.
        fixture.module.LastAnswer = MsgBoxAnswer::None;
        windowing.QueueAnswer(vbYes);
        const bool closed = RunModal([&] {
            Enter("carol new", typed, "newpw99");
            // The level changes between the two entries, from the initial "2 - Staff" to index 3,
            // "4 - Management". The stored "4" shows that the level is taken at the OK that
            // writes, not remembered from the first entry.
            cboTaskLevel->setCurrentIndex(3);
            Enter("carol new", typed, "newpw99");
        });
        EXPECT_TRUE(closed) << typed;
        EXPECT_EQ(fixture.module.LastAnswer, vbYes);
        EXPECT_EQ(windowing.boxes, (std::vector<ShownBox>{kEditQuestion, kUpdated})) << typed;
        EXPECT_EQ(windowing.events.front(), "beep") << typed;
        const auto users = Stored();
        // The count stays at 2 for each spelling of the ID: the record is found regardless of
        // letter case and replaced in its place, and the user before it is left as it was.
        ASSERT_EQ(users.size(), 2u) << typed;
        EXPECT_EQ(Row(users[0]), Row(before[0]));
        EXPECT_EQ(users[1].id, "CAROL");
        EXPECT_EQ(users[1].name, "CAROL NEW");
        const auto fields = FieldsOf(users[1].passwordText);
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(fields[0], "NEWPW99");
        EXPECT_EQ(fields[1], "4");
    }
}

TEST_F(NewUserTest, NoToTheEditEmptiesTheFieldsAndKeepsTheVerificationState) {
    // After No the first password, "secret9", is still remembered, so the next OK is a
    // verification even though name and ID are new. A match in either case writes at once;
    // "SECRET8" is a mismatch. The new IDs differ from pass to pass so that none of them raises
    // the edit question.
    const struct {
        const char* password;
        const char* newID;
        bool writes;
    } cases[] = {{"SECRET9", "erin1", true}, {"secret9", "erin2", true}, {"SECRET8", "erin3", false}};
    for (const auto& c : cases) {
        windowing.Clear();
        windowing.QueueAnswer(vbNo);
        const bool closed = RunModal([&] {
            Enter("CAROL", "carol", "secret9");
            Enter("CAROL", "carol", "secret9");
            EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kEditQuestion});
            EXPECT_EQ(fixture.module.LastAnswer, vbNo);
            EXPECT_EQ(txtName->text(), QString());
            EXPECT_EQ(txtID->text(), QString());
            EXPECT_EQ(txtPwd->text(), QString());
            EXPECT_EQ(Focused(), QStringLiteral("txtName"));
            EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
            ExpectNothingStored();

            windowing.Clear();
            Enter("erin", c.newID, c.password);
            if (!c.writes) {
                EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kMismatch});
                EXPECT_EQ(Message(), QStringLiteral("Re-enter New password:"));
            }
        });
        EXPECT_EQ(closed, c.writes) << c.password;
        const auto users = Stored();
        if (c.writes) {
            EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kUpdated});
            ASSERT_EQ(users.size(), before.size() + 1);
            EXPECT_EQ(users.back().id, codepage::UCase(c.newID));
            EXPECT_EQ(users.back().name, "ERIN");
            EXPECT_EQ(FieldsOf(users.back().passwordText).at(0), "SECRET9");
            // Moves the baseline forward, because the next pass starts from a file that already
            // holds this user. The first pass takes the count from 2 to 3, the second to 4, and
            // the last must leave those 4 as they are.
            before = users;
        } else {
            ExpectNothingStored();
        }
    }
}

// Only the first character is stored, and it is not checked against the five levels. It also keeps
// its case: "x" stays "x", while ID, name and password go to capitals. An emptied box stores an
// empty level, and the record still has four fields.
TEST_F(NewUserTest, LevelIsTheFirstCharacterOfTheBoxWhateverWasTyped) {
    const struct {
        const char* label;
        std::function<void(QComboBox*)> choose;
        Text storedLevel;
    } cases[] = {
        {"as shown", [](QComboBox*) {}, "2"},
        {"fifth item", [](QComboBox* box) { box->setCurrentIndex(4); }, "5"},
        {"typed by hand", [](QComboBox* box) { box->setEditText(QStringLiteral("7 - Boss")); }, "7"},
        {"typed letter", [](QComboBox* box) { box->setEditText(QStringLiteral("x")); }, "x"},
        {"emptied", [](QComboBox* box) { box->setEditText(QString()); }, ""},
    };
    int userNumber = 0;
    for (const auto& c : cases) {
        // A fresh ID for each case, USER1 to USER5, keeps the edit question away and makes the new
        // user the last one in the file.
        const Text id = "USER" + std::to_string(++userNumber);
        windowing.Clear();
        const bool closed = RunModal([&] {
            c.choose(cboTaskLevel);
            EnterTwice("someone", id, "secret9");
        });
        EXPECT_TRUE(closed) << c.label;
        const auto users = Stored();
        ASSERT_EQ(users.back().id, id) << c.label;
        const auto fields = FieldsOf(users.back().passwordText);
        ASSERT_EQ(fields.size(), 4u) << c.label << ": " << users.back().passwordText;
        EXPECT_EQ(fields[1], c.storedLevel) << c.label;
    }
}

// The level is refused for a bar at its start, since its first character is the part that is
// stored. With a first entry of "secret9" the passwords containing a bar would also be mismatches,
// yet the bar is what is told, so this check comes before the comparison.
TEST_F(NewUserTest, SeparatorInThePasswordOrAtTheStartOfTheLevelIsRefused) {
    const struct {
        const char* label;
        Text password;
        QString level;
        const char* message;
        const char* focus;
    } cases[] = {
        {"password", "secr|et9", QStringLiteral("2 - Staff"), kBarInPasswordMessage, "txtPwd"},
        {"password ending in it", "secret9|", QStringLiteral("2 - Staff"), kBarInPasswordMessage, "txtPwd"},
        {"level", "secret9", QStringLiteral("|3"), kBarInLevelMessage, "cboTaskLevel"},
    };
    for (const auto& c : cases) {
        for (const bool verifying : {false, true}) {
            windowing.Clear();
            RunModal([&] {
                if (verifying) {
                    Enter("DAVE", "DAVE", "secret9");
                }
                // Set only after the first entry, which would otherwise be refused itself and
                // leave the dialog in the wrong state for the verifying pass. The second Clear
                // then drops what that first entry recorded.
                cboTaskLevel->setEditText(c.level);
                windowing.Clear();
                Enter("DAVE", "DAVE", c.password);
                EXPECT_EQ(Message(), QString::fromLatin1(c.message)) << c.label;
                EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"}) << c.label;
                EXPECT_EQ(Focused(), QString::fromLatin1(c.focus)) << c.label;
                EXPECT_TRUE(form.isVisible()) << c.label;
            });
            ExpectNothingStored();
        }
    }
}

TEST_F(NewUserTest, SeparatorRefusalKeepsTheVerificationState) {
    const bool closed = RunModal([&] {
        Enter("DAVE", "DAVE", "secret9");
        cboTaskLevel->setEditText(QStringLiteral("|"));
        Enter("DAVE", "DAVE", "secret9");
        EXPECT_EQ(Message(), QString::fromLatin1(kBarInLevelMessage));
        cboTaskLevel->setEditText(QStringLiteral("3 - Supervisor"));
        // Closes the dialog only because the refused OK left the first password remembered. Had
        // the refusal gone back to the start, this would count as a first entry and the dialog
        // would stay open.
        Enter("DAVE", "DAVE", "secret9");
    });
    EXPECT_TRUE(closed);
    const auto users = Stored();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(FieldsOf(users[2].passwordText).at(1), "3");
}

TEST_F(NewUserTest, CancelEscapeAndTheCloseBoxStoreNothing) {
    const struct {
        const char* way;
        std::function<void()> leave;
    } ways[] = {
        {"Cancel", [this] { QTest::mouseClick(cmdCancel, Qt::LeftButton); }},
        {"Escape in a text box", [this] { QTest::keyClick(txtPwd, Qt::Key_Escape); }},
        {"Escape in the level box", [this] { QTest::keyClick(cboTaskLevel, Qt::Key_Escape); }},
        {"close box", [this] { form.close(); }},
    };
    for (const auto& way : ways) {
        windowing.Clear();
        const bool closed = RunModal([&] {
            Enter("DAVE", "DAVE", "secret9");
            // Puts a matching verification in the box without pressing OK. One OK would now write
            // the user, so a way out that acted like OK would show up in the file.
            Type(txtPwd, "secret9");
            way.leave();
        });
        // A true result from RunModal means the dialog went away during the steps. It does not
        // mean that something was stored, as these four ways show.
        EXPECT_TRUE(closed) << way.way;
        EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{}) << way.way;
        ExpectNothingStored();
    }
}

TEST_F(NewUserTest, EnterInAnyFieldPressesOk) {
    const char* fields[] = {"txtName", "txtID", "cboTaskLevel", "txtPwd"};
    for (const char* field : fields) {
        RunModal([&] {
            Type(txtName, "DAVE");
            Type(txtID, "DAVE");
            Type(txtPwd, "secret9");
            auto* target = form.findChild<QWidget*>(QString::fromLatin1(field));
            target->setFocus();
            // The key goes straight to the named widget, and the message shows that OK was pressed
            // from there. One press makes only a first entry, so the dialog stays open and the
            // file is unchanged after all four fields.
            QTest::keyClick(target, Qt::Key_Return);
            EXPECT_EQ(Message(), QStringLiteral("Verify New password:")) << field;
            EXPECT_EQ(Focused(), QStringLiteral("txtPwd")) << field;
            // A typed level is neither added to the list nor changed by the Enter.
            EXPECT_EQ(cboTaskLevel->count(), 5) << field;
            EXPECT_EQ(cboTaskLevel->currentText(), QStringLiteral("2 - Staff")) << field;
        });
    }
    ExpectNothingStored();
}

TEST_F(NewUserTest, EachOpeningStartsAfresh) {
    // Leaves as many traces as it can before cancelling: a typed level, a remembered first
    // password and a filled verification box.
    RunModal([&] {
        cboTaskLevel->setEditText(QStringLiteral("4"));
        Enter("DAVE", "DAVE", "secret9");
        Type(txtPwd, "secret9");
        cmdCancel->click();
    });
    const bool closed = RunModal([&] {
        EXPECT_EQ(Message(), QStringLiteral("Mssgs"));
        EXPECT_EQ(txtName->text(), QString());
        EXPECT_EQ(txtID->text(), QString());
        EXPECT_EQ(txtPwd->text(), QString());
        EXPECT_EQ(cboTaskLevel->count(), 5);
        EXPECT_EQ(cboTaskLevel->currentIndex(), -1);
        EXPECT_EQ(cboTaskLevel->currentText(), QStringLiteral("2 - Staff"));
        EXPECT_EQ(Focused(), QStringLiteral("txtName"));
        Enter("DAVE", "DAVE", "secret9");
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
    });
    // Had the first password survived the cancel, the same entry would have counted as its
    // verification, written DAVE and closed the dialog. Staying open shows that it was taken as a
    // first entry.
    EXPECT_FALSE(closed);
    ExpectNothingStored();
}

TEST_F(NewUserTest, TypedLevelStaysAsTypedAndIsNotAddedToTheList) {
    const bool closed = RunModal([&] {
        cboTaskLevel->setEditText(QString());
        cboTaskLevel->setFocus();
        // Uses key events instead of setEditText, so the text passes through the box's own key
        // handling. The box is emptied first because it opens with "2 - Staff" in it.
        QTest::keyClicks(cboTaskLevel, QStringLiteral("4"));
        EXPECT_EQ(cboTaskLevel->currentText(), QStringLiteral("4"));
        Type(txtName, "DAVE");
        Type(txtID, "DAVE");
        Type(txtPwd, "secret9");
        QTest::keyClick(cboTaskLevel, Qt::Key_Return);
        EXPECT_EQ(cboTaskLevel->currentText(), QStringLiteral("4"));
        EXPECT_EQ(cboTaskLevel->count(), 5);
        // Only the password has to be typed again, as the first OK emptied nothing else. That OK
        // also moved the focus to the password box, but keyClick sends Return to the widget it is
        // given, so the second press still comes from the level box.
        Type(txtPwd, "secret9");
        QTest::keyClick(cboTaskLevel, Qt::Key_Return);
    });
    EXPECT_TRUE(closed);
    const auto users = Stored();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(FieldsOf(users[2].passwordText).at(1), "4");
}

TEST_F(NewUserTest, CharacterOutsideTheCodePageIsRefusedInTheLevelBox) {
    RunModal([&] {
        cboTaskLevel->setEditText(QStringLiteral("3"));
        cboTaskLevel->setFocus();
        // Drops anything recorded while the box was being prepared, so the single beep can only
        // come from the refused character, the Greek capital omega.
        windowing.Clear();
        TypeCharacter(cboTaskLevel, QChar(0x03A9));
        EXPECT_EQ(cboTaskLevel->currentText(), QStringLiteral("3"));
        EXPECT_EQ(Message(), kCodePageRefusal);
        EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"});
    });
}

// An ID or a name with a control character is refused where it is pasted, in the message line,
// like a character outside the code page; a text that reached the box otherwise meets the same
// rule at OK.
TEST_F(NewUserTest, ControlCharactersAreRefusedInTheIDAndTheName) {
    // Special characters are joined in as separate QChar values. Written as a hex escape inside
    // the literal, 0x7F followed by "CD" would be read as one longer number, because C and D are
    // hex digits.
    const struct {
        const char* what;
        QLineEdit* box;
        QString pasted;
        QString message;
    } cases[] = {
        {"ESC in the ID", txtID, QStringLiteral("AB") + QChar(0x1B) + QStringLiteral("[2J"),
         QString::fromLatin1(kControlInIDMessage)},
        {"NUL in the ID", txtID, QStringLiteral("AD") + QChar(0) + QStringLiteral("MIN"),
         QString::fromLatin1(kControlInIDMessage)},
        {"a tab in the name", txtName, QStringLiteral("A\tNAME"), QString::fromLatin1(kControlInNameMessage)},
        {"DEL in the ID", txtID, QStringLiteral("AB") + QChar(0x7F) + QStringLiteral("CD"),
         QString::fromLatin1(kControlInIDMessage)},
        {"the C1 control U+0090 in the name", txtName, QStringLiteral("A") + QChar(0x90) + QStringLiteral("NAME"),
         QString::fromLatin1(kControlInNameMessage)},
    };
    for (const auto& c : cases) {
        QLineEdit* box = c.box;
        RunModal([&] {
            box->setText(QStringLiteral("KEPT"));
            box->setFocus();
            // With "KEPT" fully selected an accepted paste would replace all of it. Finding it
            // unchanged shows that the paste was refused as a whole: the selection was not deleted
            // and no part before the control character got in.
            box->selectAll();
            windowing.Clear();
            QGuiApplication::clipboard()->setText(c.pasted);
            box->paste();
            EXPECT_EQ(box->text(), QStringLiteral("KEPT")) << c.what;
            EXPECT_EQ(Message(), c.message) << c.what;
            EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"}) << c.what;

            // setText passes no validator: OK refuses it with the rule's box.
            Type(txtName, "NEW USER");
            Type(txtID, "NEWUSER");
            // Must follow the two lines above, which fill both boxes with good values, one of them
            // this same box. Only the box under test then holds a bad text, so the refusal can
            // come from no other field.
            box->setText(c.pasted);
            Type(txtPwd, "SECRET1");
            windowing.Clear();
            cmdOK->click();
            // Guards the two lookups of the first box below. The prompt is the same text that the
            // paste put in the message line; only the place where it is told differs.
            ASSERT_EQ(windowing.boxes.size(), 1u) << c.what;
            EXPECT_EQ(QString::fromLatin1(windowing.boxes[0].prompt), c.message) << c.what;
            EXPECT_EQ(windowing.boxes[0].style, vbExclamation) << c.what;
        });
        ExpectNothingStored();
    }
}

// The code page's own characters between 0x80 and 0x9F (the euro sign, S with caron) are
// letters, not the C1 controls that share their numbers elsewhere: pasted and stored as typed.
TEST_F(NewUserTest, TheEuroSignAndTheLettersBesideItAreNoControlCharacters) {
    const QString name = QStringLiteral("PRICE ") + QChar(0x20AC) + QStringLiteral(" ") + QChar(0x160);
    const QString id = QChar(0x20AC) + QStringLiteral("URO");
    const bool closed = RunModal([&] {
        // Goes through the clipboard because a paste meets the validator, while setText would pass
        // it by. The empty event list afterwards shows that neither box refused anything.
        for (QLineEdit* box : {txtName, txtID}) {
            box->setFocus();
            QGuiApplication::clipboard()->setText(box == txtName ? name : id);
            box->paste();
        }
        EXPECT_EQ(txtName->text(), name);
        EXPECT_EQ(txtID->text(), id);
        EXPECT_EQ(windowing.events, std::vector<std::string>{});
        Type(txtPwd, "SECRET9");
        cmdOK->click();
        Type(txtPwd, "SECRET9");
        cmdOK->click();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kUpdated});
    const auto users = Stored();
    ASSERT_EQ(users.size(), 3u);
    // In the file the euro sign is the single byte 0x80 and S with caron is 0x8A. Upper-casing
    // leaves both as they are, and the escape ends before "URO" because U is not a hex digit.
    EXPECT_EQ(users[2].id, "\x80URO");
    EXPECT_EQ(users[2].name, "PRICE \x80 \x8A");
}

} // namespace
} // namespace tallowick::testing
