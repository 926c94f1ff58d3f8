// The change-password dialog on real widgets and a real user file: the steps of a change, the
// refusals, and the ways out that write nothing.
#include "UiTestKit.h"
#include "records/DateTimeText.h"
#include "records/NewUserRules.h"
#include "records/UserRecords.h"
#include "support/SqliteShell.h"
#include "support/UserFileFixture.h"
#include "ui/frmChgPassword.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace tallowick::testing {
namespace {

// The members depend on their order: the form needs the fixture's module, the controls need the
// form, and the pointers come from the controls. Destruction runs the other way, so the form goes
// before the module it refers to.
class ChgPasswordTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the form already exists when alice logs in.
    // Her record is kept as it stood before any step, for the tests that expect no write.
    ChgPasswordTest() {
        fixture.LogIn("alice");
        aliceBefore = ReadUserFile(fixture.UserFile()).at(0);
    }

    // A dialog the steps leave open is unloaded as by its close box.
    bool RunModal(const std::function<void()>& steps) { return testing::RunModal(form, steps, LeftOpen::Unload); }

    // Replaces the whole content without sending key events. Tests about the keyboard use QTest
    // instead.
    static void Type(QLineEdit* box, const char* text) { box->setText(QString::fromLatin1(text)); }
    void Step(const char* oldPassword, const char* newPassword) { controls.Step(oldPassword, newPassword); }
    QString Message() const { return lblPwd->text(); }
    // The password field of the current user's record as stored now.
    std::vector<Text> StoredFields() const { return FieldsOf(ReadUserFile(fixture.UserFile()).at(0).passwordText); }

    // ALICE comes first, and the tests read her record as at(0). The stored passwords are in upper
    // case while most steps type lower case, so the steps also show that case does not count.
    ModuleFixture fixture{{
        {"ALICE", "ALICE SMITH", ValidPasswordText("SECRET1", "3")},
        {"BOB", "BOB JONES", ValidPasswordText("BOBPASS1", "5")},
    }};
    // Refers to the fixture's own object, which collects boxes and beeps. Tests call Clear() so
    // that their expectations cover only what comes after it.
    ScriptedWindowing& windowing = fixture.windowing;
    FixtureUser aliceBefore;
    frmChgPassword form{fixture.module, nullptr};
    ChgPasswordControls controls{form};
    QLineEdit* txtOldPwd = controls.txtOldPwd;
    QLineEdit* txtNewPwd = controls.txtNewPwd;
    QPushButton* cmdOk = controls.cmdOk;
    QPushButton* cmdCancel = controls.cmdCancel;
    QLabel* lblPwd = controls.lblPwd;
};

// Compared whole, so text, icon and title must all match. In the text form used by events,
// vbExclamation appears as 48.
const ShownBox kIncorrect{"Incorrect password - please try again", vbExclamation, "Password"};
const ShownBox kMismatch{"Sorry - entries do not match", vbExclamation, "Password"};
const ShownBox kUpdated{"Updates were successfull.", vbInformation, "Update OK"};

TEST_F(ChgPasswordTest, FormIsBuiltFromItsTable) {
    // Later lines use these pointers without further checks, so a missing control has to end the
    // test here.
    ASSERT_TRUE(txtOldPwd && txtNewPwd && cmdOk && cmdCancel && lblPwd);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Change Password"));
    EXPECT_EQ(form.size(), QSize(TwipsToPixels(4035), TwipsToPixels(1575)));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    const struct {
        const char* name;
        int left, top, width, height;
    } boxes[] = {
        {"txtOldPwd", 480, 360, 1550, 300},
        {"txtNewPwd", 480, 960, 1550, 300},
        {"cmdOk", 2760, 360, 972, 372},
        {"cmdCancel", 2760, 960, 972, 372},
    };
    // Positions are given in twips and converted by the same function as in the form's layout, so
    // both sides round alike.
    for (const auto& box : boxes) {
        auto* control = form.findChild<QWidget*>(QString::fromLatin1(box.name));
        ASSERT_NE(control, nullptr) << box.name;
        EXPECT_EQ(control->geometry(), TwipsRect(box.left, box.top, box.width, box.height)) << box.name;
        EXPECT_TRUE(control->font().bold()) << box.name;
    }
    const struct {
        const char* name;
        const char* caption;
        int left, top;
    } labels[] = {
        {"lblOPass", "Old Password:", 480, 120}, {"lblNPass", "New Password: ", 480, 720}, {"lblPwd", "", 480, 1320}};
    // Only the position of a label is compared, not its size. The blank at the end of "New
    // Password: " belongs to the caption.
    for (const auto& label : labels) {
        auto* control = form.findChild<QLabel*>(QString::fromLatin1(label.name));
        ASSERT_NE(control, nullptr) << label.name;
        EXPECT_EQ(control->text(), QString::fromLatin1(label.caption)) << label.name;
        EXPECT_EQ(control->pos(), QPoint(TwipsToPixels(label.left), TwipsToPixels(label.top))) << label.name;
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << label.name;
    }
    EXPECT_EQ(txtOldPwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(txtNewPwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(cmdOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(cmdCancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cmdOk->isDefault());
    EXPECT_FALSE(cmdCancel->isDefault());
    EXPECT_TRUE(form.font().bold());

    // The four steps form a closed ring, which proves that no further control takes part in it.
    // The labels are passed over because they take no focus.
    EXPECT_EQ(NextTabStop(txtOldPwd), txtNewPwd);
    EXPECT_EQ(NextTabStop(txtNewPwd), cmdOk);
    EXPECT_EQ(NextTabStop(cmdOk), cmdCancel);
    EXPECT_EQ(NextTabStop(cmdCancel), txtOldPwd);
    // The form has not been shown yet; focusWidget() names the child that will get the focus when
    // it is.
    EXPECT_EQ(form.focusWidget(), txtOldPwd);
}

TEST_F(ChgPasswordTest, OpensCentredWithTheFocusInTheOldPassword) {
    RunModal([&] {
        EXPECT_EQ(form.focusWidget(), txtOldPwd);
        // Load centres the form before the platform gives it a frame.
        const float left = (windowing.screen.width - PixelsToTwips(form.width())) / 2;
        // The halving is done in twips and the conversion to pixels comes last; halving pixel
        // sizes could end up one pixel off.
        const float top = (windowing.screen.height - PixelsToTwips(form.height())) / 2;
        EXPECT_EQ(form.pos(), QPoint(TwipsToPixels(left), TwipsToPixels(top)));
    });
}

TEST_F(ChgPasswordTest, EmptyFieldsAreToldInTheMessageLine) {
    const struct {
        const char* oldPassword;
        const char* newPassword;
        const char* message;
        const char* focus;
    } cases[] = {
        {"", "", "Old Password is required.", "txtOldPwd"},
        {"", "NEWPASS1", "Old Password is required.", "txtOldPwd"},
        {"secret1", "", "New Password is required.", "txtNewPwd"},
        {"wrong", "", "New Password is required.", "txtNewPwd"},
    };
    RunModal([&] {
        for (const auto& c : cases) {
            windowing.Clear();
            Step(c.oldPassword, c.newPassword);
            EXPECT_EQ(Message(), QString::fromLatin1(c.message)) << c.message;
            EXPECT_EQ(form.focusWidget()->objectName(), QString::fromLatin1(c.focus));
            // Comparing the whole list also rules out a message box or a second beep.
            EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"});
            EXPECT_EQ(txtOldPwd->text(), QString::fromLatin1(c.oldPassword));
            EXPECT_EQ(txtNewPwd->text(), QString::fromLatin1(c.newPassword));
        }
        // None of them took an entry: a full step now is the first entry.
        Step("secret1", "newpass1");
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
    });
    // The full step above was only a first entry, and leaving the dialog after it must not change
    // the record.
    EXPECT_EQ(Row(ReadUserFile(fixture.UserFile()).at(0)), Row(aliceBefore));
}

TEST_F(ChgPasswordTest, FirstEntryAsksForTheVerification) {
    RunModal([&] {
        Step("Secret1", "newpass1");
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
        // Only the new password is emptied for the second typing. The old one stays in its box and
        // is checked again at the next OK.
        EXPECT_EQ(txtNewPwd->text(), QString());
        EXPECT_EQ(txtOldPwd->text(), QStringLiteral("Secret1"));
        EXPECT_EQ(form.focusWidget(), txtNewPwd);
        EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"});
        EXPECT_TRUE(form.isVisible());
    });
}

TEST_F(ChgPasswordTest, WrongOldPasswordIsRefusedWithoutABeepAndWithoutTakingTheEntry) {
    RunModal([&] {
        Step("secret2", "newpass1");
        EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kIncorrect});
        // The message box stands in for the beep that the other refusals give.
        EXPECT_EQ(windowing.beeps, 0);
        EXPECT_EQ(txtOldPwd->text(), QString());
        // Only the wrong entry is emptied, so correcting the old password is enough to go on.
        EXPECT_EQ(txtNewPwd->text(), QStringLiteral("newpass1"));
        EXPECT_EQ(form.focusWidget(), txtOldPwd);
        EXPECT_EQ(Message(), QString());
        // Still the first entry.
        Type(txtOldPwd, "secret1");
        // OK is pressed directly because the new password is still in its box.
        cmdOk->click();
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
    });
}

TEST_F(ChgPasswordTest, WrongOldPasswordBeforeTheVerificationKeepsFirstEntryAndTypedVerification) {
    QDateTime before;
    QDateTime after;
    const bool closed = RunModal([&] {
        Step("secret1", "newpass1");
        // Differs from the first entry in case only and must still count as the same password.
        Type(txtNewPwd, "NewPass1");
        // This is BOB's password: valid for somebody in the file, but not for the user who is
        // logged in.
        Type(txtOldPwd, "bobpass1");
        windowing.Clear();
        cmdOk->click();
        EXPECT_EQ(windowing.events, std::vector<std::string>{"box 48 Password|Incorrect password - please try again"});
        EXPECT_EQ(txtOldPwd->text(), QString());
        EXPECT_EQ(txtNewPwd->text(), QStringLiteral("NewPass1"));
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
        EXPECT_TRUE(form.isVisible());

        Type(txtOldPwd, "SECRET1");
        // Stored times have no fractions. With 10:00:00.7 as the lower bound, a change stored as
        // 10:00:00 would seem to lie before it, so the bounds are taken in whole seconds too.
        before = NowInWholeSeconds();
        cmdOk->click();
        after = NowInWholeSeconds();
    });
    EXPECT_TRUE(closed);
    const auto fields = StoredFields();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "NEWPASS1");
    // A text that cannot be read becomes an invalid QDateTime, which fails the range check below
    // instead of throwing.
    const QDateTime lastChange = ReadDateTimeText(fields[2]).value_or(QDateTime());
    EXPECT_TRUE(lastChange >= before && lastChange <= after) << fields[2];
}

TEST_F(ChgPasswordTest, SuccessRewritesTheCurrentUsersRecordWithAFreshExpiry) {
    QDateTime before;
    QDateTime after;
    const bool closed = RunModal([&] {
        Step("secret1", "newpass1");
        // Drops the beep of the first entry, so the count of 0 below speaks for the verification
        // alone.
        windowing.Clear();
        // The old password is still in its box from the step before, so only the verification is
        // typed.
        Type(txtNewPwd, "NEWPASS1");
        before = NowInWholeSeconds();
        cmdOk->click();
        after = NowInWholeSeconds();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kUpdated});
    EXPECT_EQ(windowing.beeps, 0);

    const auto users = ReadUserFile(fixture.UserFile());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].id, "ALICE");
    EXPECT_EQ(users[0].name, "ALICE SMITH");
    const auto fields = FieldsOf(users[0].passwordText);
    // The four fields are the password, the level, the time of the last change and the time of
    // expiry. Checking the count first keeps the indexes below in range.
    ASSERT_EQ(fields.size(), 4u) << users[0].passwordText;
    EXPECT_EQ(fields[0], "NEWPASS1");
    EXPECT_EQ(fields[1], "3");
    const auto lastChange = ReadDateTimeText(fields[2]);
    const auto expires = ReadDateTimeText(fields[3]);
    ASSERT_TRUE(lastChange && expires) << users[0].passwordText;
    EXPECT_TRUE(*lastChange >= before && *lastChange <= after) << fields[2];
    // The expiry lies 90 days after the change, so both bounds move by the same 90 days.
    EXPECT_TRUE(*expires >= before.addDays(90) && *expires <= after.addDays(90)) << fields[3];
    // Writing the parsed time again must give the same characters, which shows that the stored
    // text has exactly the form DateTimeText produces.
    EXPECT_EQ(fields[2], DateTimeText(*lastChange));
    EXPECT_EQ(fields[3], DateTimeText(*expires));
    EXPECT_EQ(users[1].id, "BOB");
    EXPECT_EQ(users[1].name, "BOB JONES");
    // The other record must come through the rewrite with its password intact.
    EXPECT_EQ(FieldsOf(users[1].passwordText).at(0), "BOBPASS1");

    // The change logs nobody in anew.
    EXPECT_EQ(fixture.module.CurrentPassword, "SECRET1");
    EXPECT_EQ(fixture.module.CurrentUserID, "ALICE");
}

// The old password is compared with the one kept in the module at login, not with the file. After
// the first change the file holds NEWPASS1, yet "newpass1" is refused and "secret1" still
// accepted.
TEST_F(ChgPasswordTest, SecondChangeInTheSameRunConfirmsThePasswordOfTheLastLogin) {
    RunModal([&] {
        Step("secret1", "newpass1");
        Step("secret1", "newpass1");
    });
    windowing.Clear();
    frmChgPassword second(fixture.module, nullptr);
    const ChgPasswordControls again(second);
    // The qualified name is needed because the fixture's own RunModal hides the free function and
    // would run the first form.
    testing::RunModal(
        second,
        [&] {
            again.Step("newpass1", "third333");
            EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{kIncorrect});
            // The refused attempt did not count as a first entry, so two more steps are needed:
            // the entry and its verification.
            again.Step("secret1", "third333");
            again.Step("secret1", "third333");
        },
        LeftOpen::Unload);
    EXPECT_EQ(windowing.boxes, (std::vector<ShownBox>{kIncorrect, kUpdated}));
    EXPECT_EQ(StoredFields().at(0), "THIRD333");
}

TEST_F(ChgPasswordTest, MismatchClosesWithoutWritingAndTheNextOpeningStartsAfresh) {
    const bool closed = RunModal([&] {
        Step("secret1", "newpass1");
        windowing.Clear();
        // Unlike a wrong old password, which leaves the dialog open for another try, a mismatch
        // closes it.
        Step("secret1", "newpass2");
    });
    EXPECT_TRUE(closed);
    // The list holds the box alone: this refusal gives no beep, and no success box follows.
    EXPECT_EQ(windowing.events, std::vector<std::string>{"box 48 Password|Sorry - entries do not match"});
    EXPECT_EQ(Row(ReadUserFile(fixture.UserFile()).at(0)), Row(aliceBefore));

    // The same form shown again behaves as a new one.
    RunModal([&] {
        EXPECT_EQ(Message(), QString());
        EXPECT_EQ(txtOldPwd->text(), QString());
        EXPECT_EQ(txtNewPwd->text(), QString());
        EXPECT_EQ(form.focusWidget(), txtOldPwd);
        // "newpass2" is now taken as a first entry. Had the earlier "newpass1" survived the
        // closing, this step would be a mismatch again.
        Step("secret1", "newpass2");
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
    });
    EXPECT_EQ(Row(ReadUserFile(fixture.UserFile()).at(0)), Row(aliceBefore));
}

TEST_F(ChgPasswordTest, CancelAndTheCloseBoxWriteNothing) {
    const struct {
        const char* way;
        // Both ways share one signature so that they fit in one table; each uses only the argument
        // it needs.
        std::function<void(frmChgPassword&, QPushButton*)> leave;
    } ways[] = {
        {"Cancel", [](frmChgPassword&, QPushButton* cancel) { QTest::mouseClick(cancel, Qt::LeftButton); }},
        {"close box", [](frmChgPassword& dialog, QPushButton*) { dialog.close(); }},
    };
    for (const auto& way : ways) {
        windowing.Clear();
        const bool closed = RunModal([&] {
            Step("secret1", "newpass1");
            // The matching verification is already typed, so only the press of OK is missing when
            // the dialog is left.
            Type(txtNewPwd, "newpass1");
            way.leave(form, cmdCancel);
        });
        EXPECT_TRUE(closed) << way.way;
        // An empty list means that leaving asks no question and reports no update.
        EXPECT_EQ(windowing.boxes, std::vector<ShownBox>{}) << way.way;
        EXPECT_EQ(Row(ReadUserFile(fixture.UserFile()).at(0)), Row(aliceBefore)) << way.way;
    }
}

// A QDialog closes on Escape by default, so this holds only because the form keeps the key from
// doing that.
TEST_F(ChgPasswordTest, EscapeDoesNothing) {
    const bool closed = RunModal([&] {
        Step("secret1", "newpass1");
        // The key is sent to the box and then to the form itself, since either may be the one that
        // receives it.
        QTest::keyClick(txtNewPwd, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
        // The entry survived: the verification still completes.
        Type(txtNewPwd, "newpass1");
        cmdOk->click();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(StoredFields().at(0), "NEWPASS1");
}

TEST_F(ChgPasswordTest, EnterInATextBoxPressesOk) {
    const bool closed = RunModal([&] {
        // Return in a text box reaches the default button, which here presses OK with both boxes
        // empty.
        QTest::keyClick(txtOldPwd, Qt::Key_Return);
        EXPECT_EQ(Message(), QStringLiteral("Old Password is required."));
        EXPECT_EQ(form.focusWidget(), txtOldPwd);

        // keyClicks adds to what a box already holds, which works because both are still empty.
        // The same goes for the verification below, as the first entry empties the new password.
        QTest::keyClicks(txtOldPwd, QStringLiteral("secret1"));
        QTest::keyClicks(txtNewPwd, QStringLiteral("newpass1"));
        QTest::keyClick(txtOldPwd, Qt::Key_Return);
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
        QTest::keyClicks(txtNewPwd, QStringLiteral("newpass1"));
        // The Enter of the number pad is a key of its own in Qt, distinct from Return, and must
        // press OK as well.
        QTest::keyClick(txtNewPwd, Qt::Key_Enter, Qt::KeypadModifier);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(StoredFields().at(0), "NEWPASS1");
}

// The bar separates the fields of the stored text. Written as it stands, "new|pass" would be read
// back as the password NEW with the level PASS, and the later fields would move along by one.
TEST_F(ChgPasswordTest, NewPasswordWithTheSeparatorIsRefused) {
    const bool closed = RunModal([&] {
        Step("secret1", "new|pass");
        EXPECT_EQ(Message(), QString::fromLatin1(kBarInPasswordMessage));
        EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"});
        EXPECT_EQ(form.focusWidget(), txtNewPwd);
        // The refused text stays in the box but is selected, so the next typing replaces it.
        EXPECT_EQ(txtNewPwd->selectedText(), QStringLiteral("new|pass"));

        // At the verification too; the first entry stays and the right one then completes.
        Step("secret1", "newpass1");
        EXPECT_EQ(Message(), QStringLiteral("Verify New password:"));
        // The bar is checked before the comparison with the first entry; otherwise this would
        // count as a mismatch and close the dialog.
        Step("secret1", "newpass1|");
        EXPECT_EQ(Message(), QString::fromLatin1(kBarInPasswordMessage));
        EXPECT_TRUE(form.isVisible());
        Step("secret1", "newpass1");
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(StoredFields().at(0), "NEWPASS1");
}

TEST_F(ChgPasswordTest, CharacterOutsideTheCodePageIsRefusedWhereItIsTyped) {
    RunModal([&] {
        QTest::keyClicks(txtNewPwd, QStringLiteral("ab"));
        windowing.Clear();
        // The Greek capital omega goes in as a single key event, because setText would bypass the
        // handling of typed keys.
        TypeCharacter(txtNewPwd, QChar(0x03A9));
        // The character is dropped at once, without a press of OK, and what was typed before it
        // stays.
        EXPECT_EQ(txtNewPwd->text(), QStringLiteral("ab"));
        EXPECT_EQ(Message(), kCodePageRefusal);
        EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"});
    });
}

TEST_F(ChgPasswordTest, VanishedRecordIsNotWrittenAndTheDialogStillCloses) {
    // The record goes after the login, so the module still holds ALICE as the current user. Both
    // steps therefore pass their checks, and only the write finds nothing to update.
    DeleteUser(fixture.module, "ALICE");
    windowing.Clear();
    const bool closed = RunModal([&] {
        Step("secret1", "newpass1");
        Step("secret1", "newpass1");
    });
    EXPECT_TRUE(closed);
    // Other boxes may appear; only the report of a successful update is ruled out.
    for (const ShownBox& box : windowing.boxes) {
        EXPECT_NE(box.title, "Update OK");
    }
    const auto users = ReadUserFile(fixture.UserFile());
    // The write must not bring the deleted record back as a new one.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].id, "BOB");
}

// A whole change from the logged-in user's "secret1" to "newpass1" in a dialog of its own.
void ChangeToNewpass1(ModuleFixture& fixture) {
    frmChgPassword form(fixture.module, nullptr);
    const ChgPasswordControls controls(form);
    RunModal(
        form,
        [&] {
            // The first call is the entry, the second its verification. Typing the old password
            // again does no harm, since it is checked at both.
            controls.Step("secret1", "newpass1");
            controls.Step("secret1", "newpass1");
        },
        LeftOpen::Unload);
}

TEST(ChgPasswordEmptyLevel, AnEmptyLevelFieldIsWrittenBackEmpty) {
    // The expiry is set five days ahead so that the login finds a password still in force.
    ModuleFixture fixture{{{"DORA", "DORA", MakePasswordText("SECRET1", "", NowInWholeSeconds().addDays(5))}}};
    fixture.LogIn("DORA");
    // An empty level is held in the module as the separator itself. Writing that "|" back as the
    // level would give "NEWPASS1|||" and then the dates, five fields in place of four, which the
    // count below would catch.
    ASSERT_EQ(fixture.module.CurrentLevel, "|");
    ChangeToNewpass1(fixture);
    const auto fields = FieldsOf(ReadUserFile(fixture.UserFile()).at(0).passwordText);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "NEWPASS1");
    EXPECT_EQ(fields[1], "");
    EXPECT_TRUE(ReadDateTimeText(fields[3]).has_value());
}

// The record is written with the name read at the login, as it was stored (not upper-cased),
// even when the name in the file changed after the login.
TEST(ChgPasswordName, WritesBackTheUserNameReadAtTheLogin) {
    ModuleFixture fixture{{{"ALICE", "Alice van Dijk", ValidPasswordText("SECRET1", "3")},
                           {"BOB", "BOB JONES", ValidPasswordText("BOBPASS1", "5")}}};
    fixture.LogIn("alice");
    ASSERT_EQ(fixture.module.CurrentUserName, "Alice van Dijk");
    // Changes the file behind the module's back, so the name in the file and the name read at
    // login differ when the password is changed.
    ASSERT_TRUE(RunShell(fixture.UserFile(), "UPDATE Passwords SET UserName = 'RENAMED' WHERE UserID = 'ALICE';"));
    ChangeToNewpass1(fixture);
    EXPECT_EQ(fixture.windowing.boxes.back().prompt, "Updates were successfull.");
    const auto users = ReadUserFile(fixture.UserFile());
    ASSERT_EQ(users.size(), 2u);
    // The name from the login replaces "RENAMED", so a change of password also undoes a rename
    // made in the meantime.
    EXPECT_EQ(users[0].name, "Alice van Dijk");
    EXPECT_EQ(FieldsOf(users[0].passwordText).at(0), "NEWPASS1");
    EXPECT_EQ(users[1].name, "BOB JONES");
}

} // namespace
} // namespace tallowick::testing
