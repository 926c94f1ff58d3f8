// The login dialog on real widgets and a real user file: one attempt as a table, the budget of
// three per showing, the ways out, Enter and Escape, and the expiry counted in calendar days.
#include "UiTestKit.h"
#include "records/DateTimeText.h"
#include "support/UserFileFixture.h"
#include "ui/MainForm.h"
#include "ui/frmPassWord.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace tallowick::testing {
namespace {

// Drives the login dialog through its real widgets and checks what an attempt leaves in the
// module, on the form and in the recorded windowing events. A typical test builds a ModuleFixture
// from these stored users, then the form on its module, then LoginControls on the form, and acts
// inside the callback handed to RunModal. State that matters while the dialog is up is copied out
// in that callback and compared afterwards. The records differ on purpose: CAROL is stored with a
// trailing blank, and the three levels differ, so a mix-up of records shows.
std::vector<FixtureUser> Users() {
    return {
        {"ALICE", "ALICE SMITH", ValidPasswordText("SECRET", "3")},
        {"CAROL ", "CAROL PADDED", ValidPasswordText("PADPW", "2")},
        {"ADMIN", "ADMINISTRATOR", ValidPasswordText("ADMINPW", "5")},
    };
}

// Picks the branch of checks in OneClickOfOK. Refused means an empty field, answered by the
// message line and a beep; Failed means both fields were filled but did not match, answered by a
// message box.
enum class Result { LoggedIn, Refused, Failed };
enum class Focus { ID, Password };

// One row of the attempt table. The name becomes the test's suffix, so it must be unique and hold
// only letters, digits and underscores, as GoogleTest demands.
struct AttemptCase {
    const char* name;
    bool emptyTable;
    Text id;
    Text password;
    Result result;
    // LoggedIn: the current user; Refused: the message line.
    Text expected;
    // Compared for Refused rows alone. A Failed row expects the password box whatever stands here,
    // and a LoggedIn row has no focus check.
    Focus focus;
};

// What one attempt left behind, read while the dialog was still up.
struct AfterAttempt {
    bool visible = false;
    QString label;
    QString idText;
    QString passwordText;
    QWidget* focus = nullptr;
};

class LoginAttempt : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(LoginAttempt, OneClickOfOK) {
    const AttemptCase& c = GetParam();
    ModuleFixture fixture(c.emptyTable ? std::vector<FixtureUser>{} : Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    AfterAttempt after;
    // The return value tells whether the attempt itself closed the dialog: true after a login,
    // false when the dialog was still waiting for the user.
    const bool closed = RunModal(form, [&] {
        controls.Attempt(c.id, c.password);
        // Read here because the dialog is still up. QWidget::focusWidget gives the child that last
        // took the focus within this form, so it does not depend on the window being the active
        // one on the desktop.
        after = {form.isVisible(), controls.lblPwd->text(), controls.txtID->text(), controls.txtPwd->text(),
                 form.focusWidget()};
    });
    const ScriptedWindowing& windowing = fixture.windowing;
    // A single attempt, good or bad, must leave the program running; only a used-up budget may end
    // it.
    EXPECT_FALSE(windowing.ended);

    switch (c.result) {
    case Result::LoggedIn:
        EXPECT_TRUE(closed);
        EXPECT_TRUE(windowing.boxes.empty());
        EXPECT_EQ(windowing.beeps, 0);
        // The current user is the ID as stored, not as typed: "aLiCe" must come out as "ALICE".
        EXPECT_EQ(fixture.module.CurrentUserID, c.expected);
        break;
    case Result::Refused:
        EXPECT_FALSE(closed);
        EXPECT_EQ(after.label, ToQString(c.expected));
        // The whole event list is one beep, so a refusal shows no box and does not touch the
        // pointer.
        EXPECT_EQ(windowing.events, std::vector<std::string>{"beep"});
        EXPECT_EQ(after.focus, c.focus == Focus::ID ? static_cast<QWidget*>(controls.txtID) : controls.txtPwd);
        break;
    case Result::Failed:
        EXPECT_FALSE(closed);
        EXPECT_EQ(windowing.boxes, (std::vector<ShownBox>{{"Invalid password - please try again", 48, "Password"}}));
        // Guards the index below: the size is unsigned, so subtracting 2 from a shorter list would
        // wrap to a huge index.
        ASSERT_GE(windowing.events.size(), 2u);
        // The box is the last event, so the beep must come directly before it.
        EXPECT_EQ(windowing.events[windowing.events.size() - 2], "beep");
        // After a failure the password is cleared for retyping while the ID stays exactly as
        // typed.
        EXPECT_EQ(after.passwordText, QString());
        EXPECT_EQ(after.idText, ToQString(c.id));
        EXPECT_EQ(after.focus, controls.txtPwd);
        EXPECT_EQ(after.label, QString());
        break;
    }
}

// Case is ignored but blanks count, in both fields: "carol " matches the stored "CAROL ", while
// "CAROL", " ALICE" and the password "SECRET " fail. With both fields empty the ID is complained
// about first. The rows typing "\xB1" and "~" make sure that a lookup that finds no record cannot
// be turned into a login by typing a special character.
INSTANTIATE_TEST_SUITE_P(
    Attempts, LoginAttempt,
    ::testing::Values(
        AttemptCase{"EmptyID", false, "", "SECRET", Result::Refused, "User ID is required.", Focus::ID},
        AttemptCase{"BothEmpty", false, "", "", Result::Refused, "User ID is required.", Focus::ID},
        AttemptCase{"EmptyPassword", false, "ALICE", "", Result::Refused, "User Password is required.",
                    Focus::Password},
        AttemptCase{"WrongPassword", false, "ALICE", "WRONG", Result::Failed, "", Focus::Password},
        AttemptCase{"AbsentID", false, "NOBODY", "SECRET", Result::Failed, "", Focus::Password},
        AttemptCase{"AbsentIDWithTheAbsentMark", false, "NOBODY", "\xB1", Result::Failed, "", Focus::Password},
        AttemptCase{"EmptyTable", true, "ALICE", "SECRET", Result::Failed, "", Focus::Password},
        AttemptCase{"EmptyTableWithTheEmptyMark", true, "~", "~", Result::Failed, "", Focus::Password},
        AttemptCase{"ExactCase", false, "ALICE", "SECRET", Result::LoggedIn, "ALICE", Focus::ID},
        AttemptCase{"LowerCase", false, "alice", "secret", Result::LoggedIn, "ALICE", Focus::ID},
        AttemptCase{"MixedCase", false, "aLiCe", "SeCrEt", Result::LoggedIn, "ALICE", Focus::ID},
        AttemptCase{"BlankPaddedIDMatchingTheStoredBlank", false, "carol ", "padpw", Result::LoggedIn, "CAROL ",
                    Focus::ID},
        AttemptCase{"IDWithoutTheStoredBlank", false, "CAROL", "PADPW", Result::Failed, "", Focus::Password},
        AttemptCase{"IDWithABlankTheStoredOneLacks", false, " ALICE", "SECRET", Result::Failed, "", Focus::Password},
        AttemptCase{"PasswordWithATrailingBlank", false, "ALICE", "SECRET ", Result::Failed, "", Focus::Password}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs apart from the table above, whose tests carry the prefix Attempts/. The typed text is lower
// case, so the four values can only match if they come from the stored record: "adminpw" is typed
// and "ADMINPW" is kept. ADMIN is the last record, which also rules out taking the first one.
TEST(LoginAttempt, TheUserComesFromTheOneRecord) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    RunModal(form, [&] { controls.Attempt("admin", "adminpw"); });
    const AccessModule& module = fixture.module;
    EXPECT_EQ(module.CurrentUserID, "ADMIN");
    EXPECT_EQ(module.CurrentUserName, "ADMINISTRATOR");
    EXPECT_EQ(module.CurrentPassword, "ADMINPW");
    EXPECT_EQ(module.CurrentLevel, "5");
}

TEST(LoginBudget, TheThirdFailureEndsTheProgramWithoutABeep) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    // Starts as true so that the test fails if the callback never gets as far as reading it.
    bool endedAfterTwo = true;
    std::vector<std::string> thirdClick;
    RunModal(form, [&] {
        controls.Attempt("ALICE", "WRONG");
        controls.Attempt("NOBODY", "SECRET");
        // Taken before Clear, so the answer covers the first two failures whatever Clear resets.
        endedAfterTwo = fixture.windowing.ended;
        fixture.windowing.Clear();
        controls.Attempt("ALICE", "ALSO WRONG");
        // The list was emptied after the second failure and is copied before the dialog goes down,
        // so it holds the events of the third click alone.
        thirdClick = fixture.windowing.events;
    });
    EXPECT_FALSE(endedAfterTwo);
    // The third failure has its own box in place of the "try again" one, with no beep before it,
    // and then ends the program with code 4. Cancel, by contrast, is recorded as a plain "end".
    EXPECT_EQ(thirdClick,
              (std::vector<std::string>{"pointer 11", "pointer 0", "box 16 Password|ACCESS DENIED", "end 4"}));
}

// Only real failures use up the budget. Three refusals come first, then a failure, a refusal and a
// second failure, and the seventh attempt must still log in. If refusals counted, the budget of
// three would be gone before the first wrong password.
TEST(LoginBudget, RefusedEmptyFieldsAreNotCounted) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    const bool closed = RunModal(form, [&] {
        controls.Attempt("", "");
        controls.Attempt("ALICE", "");
        controls.Attempt("", "SECRET");
        controls.Attempt("ALICE", "WRONG");
        controls.Attempt("ALICE", "");
        controls.Attempt("ALICE", "WRONG");
        controls.Attempt("ALICE", "SECRET");
    });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(fixture.windowing.ended);
    EXPECT_EQ(fixture.module.CurrentUserID, "ALICE");
    // Two wrong passwords give two boxes; the four refusals add none.
    EXPECT_EQ(std::count_if(fixture.windowing.boxes.begin(), fixture.windowing.boxes.end(),
                            [](const ShownBox& box) { return box.prompt == "Invalid password - please try again"; }),
              2);
}

// Each showing from the menu is a fresh dialog with three attempts of its own.
TEST(LoginBudget, TheNextShowingStartsAfresh) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ALICE");
    MainForm mainForm(fixture.module);
    QAction* enter = mainForm.findChild<QAction*>(QStringLiteral("mnu_PW_Enter"));
    ASSERT_NE(enter, nullptr);
    // Both scripts fail twice and then succeed. A count carried over from the first showing would
    // reach three at the first failure of the second and end the program.
    std::vector<std::vector<std::pair<Text, Text>>> showings = {
        {{"ALICE", "WRONG"}, {"ALICE", "WRONG"}, {"ADMIN", "ADMINPW"}},
        {{"ALICE", "WRONG"}, {"NOBODY", "X"}, {"alice", "secret"}},
    };
    size_t showing = 0;
    // The watcher must exist before the menu item is triggered, since it does its work while the
    // dialog is open.
    ModalWatcher watcher([&](QWidget* window) {
        auto* form = dynamic_cast<frmPassWord*>(window);
        if (form == nullptr) {
            // Leaves a window that is not the login dialog alone.
            return false;
        }
        LoginControls controls(*form);
        // The at() call throws if the dialog is shown more often than there are scripts.
        for (const auto& [id, password] : showings.at(showing)) {
            controls.Attempt(id, password);
        }
        // Moves on to the next script, so the second trigger plays the second list.
        ++showing;
        return true;
    });
    enter->trigger();
    EXPECT_EQ(fixture.module.CurrentUserID, "ADMIN");
    enter->trigger();
    EXPECT_EQ(fixture.module.CurrentUserID, "ALICE");
    EXPECT_EQ(watcher.taken, (std::vector<std::string>{"frmPassWord", "frmPassWord"}));
    EXPECT_FALSE(fixture.windowing.ended);
    // Two failures in each of two showings; the successful attempts show no box.
    EXPECT_EQ(fixture.windowing.boxes.size(), 4u);
}

// Cancel ends the program with no beep, box or question. The exact list also shows that the end is
// recorded once, not again while the dialog closes.
TEST(LoginWayOut, CancelEndsTheProgram) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    RunModal(form, [&] { controls.cmdCancel->click(); });
    EXPECT_EQ(fixture.windowing.events, std::vector<std::string>{"end"});
}

// Closes the form without going through a button and expects the same single event as Cancel.
TEST(LoginWayOut, AnyOtherCloseEndsTheProgram) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    RunModal(form, [&] { form.close(); });
    EXPECT_EQ(fixture.windowing.events, std::vector<std::string>{"end"});
}

// A QDialog by default rejects itself on Escape, which would here count as a way out and end the
// program. The dialog must swallow the key and keep what was typed.
TEST(LoginWayOut, EscapeDoesNothing) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    bool visible = false;
    RunModal(form, [&] {
        controls.txtID->setText(QStringLiteral("ALICE"));
        // A key goes first to the widget that has the focus, so both boxes and a button are tried.
        for (QWidget* target : std::initializer_list<QWidget*>{controls.txtID, controls.txtPwd, controls.cmdCancel}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
        }
        // Read inside the callback, while the dialog has had no other reason to close.
        visible = form.isVisible();
    });
    EXPECT_TRUE(visible);
    EXPECT_TRUE(fixture.windowing.events.empty());
    EXPECT_EQ(controls.txtID->text(), QStringLiteral("ALICE"));
}

TEST(LoginWayOut, NoCloseButtonAndNoSystemMenu) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    const Qt::WindowFlags flags = form.windowFlags();
    // With this hint Qt drops its default title bar buttons and gives only those named in the
    // flags, so the absence of the hints below really takes effect.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType hint : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint}) {
        EXPECT_FALSE(flags.testFlag(hint)) << hint;
    }
}

TEST(LoginEnter, EnterInTheIDBoxPressesOKAndKeepsTheFocus) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    // Watches for the focus entering the ID box. The final focus alone would not reveal a trip to
    // the OK button and back.
    EnterSpy spy(controls.txtID);
    QString label;
    QWidget* focus = nullptr;
    RunModal(form, [&] {
        QTest::keyClick(controls.txtID, Qt::Key_Return);
        // Lets events queued by the key press arrive before the label and focus are read.
        QCoreApplication::processEvents();
        label = controls.lblPwd->text();
        focus = form.focusWidget();
    });
    EXPECT_EQ(label, QStringLiteral("User ID is required."));
    EXPECT_EQ(focus, controls.txtID);
    EXPECT_EQ(spy.enters, 0);
    EXPECT_EQ(fixture.windowing.events, std::vector<std::string>{"beep"});
}

// The fixture is rebuilt for each box, so the user logged in by the first pass cannot satisfy the
// check of the second.
TEST(LoginEnter, EnterInEitherBoxLogsIn) {
    for (const char* box : {"txtID", "txtPwd"}) {
        ModuleFixture fixture(Users());
        frmPassWord form(fixture.module, nullptr);
        LoginControls controls(form);
        const bool closed = RunModal(form, [&] {
            controls.txtID->setText(QStringLiteral("alice"));
            controls.txtPwd->setText(QStringLiteral("secret"));
            auto* target = form.findChild<QLineEdit*>(QString::fromLatin1(box));
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
        });
        EXPECT_TRUE(closed) << box;
        EXPECT_EQ(fixture.module.CurrentUserID, "ALICE") << box;
    }
}

TEST(LoginLayout, CaptionsPlacesAndFocus) {
    ModuleFixture fixture(Users());
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    QWidget* focus = nullptr;
    std::vector<QWidget*> chain;
    RunModal(form, [&] {
        focus = form.focusWidget();
        // Asks for one more control than the four expected, so that an extra tab stop would show
        // as a mismatch.
        chain = TabChain(controls.txtID, 5);
    });
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Enter ID & Password"));
    EXPECT_EQ(form.size(), QSize(TwipsToPixels(4035), TwipsToPixels(1575)));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(focus, controls.txtID);
    EXPECT_EQ(chain, (std::vector<QWidget*>{controls.txtID, controls.txtPwd, controls.cmdOK, controls.cmdCancel}));

    // Places are in twips and go through the same conversion as the form's size, so the table does
    // not depend on the pixel density.
    const struct {
        const char* name;
        int left, top, width, height;
    } places[] = {
        {"txtID", 360, 240, 1692, 336},
        {"txtPwd", 360, 840, 1692, 336},
        {"cmdOK", 2760, 240, 972, 372},
        {"cmdCancel", 2760, 840, 972, 372},
    };
    for (const auto& p : places) {
        auto* control = form.findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(control, nullptr) << p.name;
        EXPECT_EQ(control->geometry(), TwipsRect(p.left, p.top, p.width, p.height)) << p.name;
    }
    // The label indexes run against the layout: index 0 belongs to the password, index 1 to the ID
    // above it.
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label1(0)"))->text(), QStringLiteral("Enter your password:"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label1(1)"))->text(), QStringLiteral("Enter your User ID:"));
    EXPECT_EQ(controls.lblPwd->text(), QString());
    EXPECT_EQ(controls.cmdOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(controls.cmdCancel->text(), QStringLiteral("Cancel"));
    // The default button is the one that Enter presses in a dialog, on which the Enter tests rely.
    EXPECT_TRUE(controls.cmdOK->isDefault());
    EXPECT_FALSE(controls.cmdCancel->isDefault());
    EXPECT_EQ(controls.txtPwd->echoMode(), QLineEdit::Password);
    // The form's font is bold and children inherit it, so the ID box has to switch bold off for
    // itself.
    EXPECT_FALSE(controls.txtID->font().bold());
    EXPECT_TRUE(controls.txtPwd->font().bold());
    EXPECT_TRUE(form.font().bold());
    EXPECT_DOUBLE_EQ(form.font().pointSizeF(), 8.25);
}

// The expiry is a function, not a text, because the table is built when the program starts.
// Computing the date inside the test keeps "today" right even if the run began before midnight.
struct ExpiryCase {
    const char* name;
    // The expiry field as stored.
    std::function<Text()> expiry;
    bool expired;
};

// Shifts the date by calendar days and then sets the time, so the result does not depend on the
// present hour.
Text At(int daysFromToday, QTime time) {
    return DateTimeText(QDateTime(QDate::currentDate().addDays(daysFromToday), time));
}

// As earlier versions wrote them, under the conventions' own format.
Text WrittenAsBefore(int daysFromToday, const char* format) {
    // An afternoon time with single-digit minutes and seconds: the US form gives 2:05:09 PM, which
    // tests the AM/PM mark, and the German form 14:05:09.
    const QDateTime moment(QDate::currentDate().addDays(daysFromToday), QTime(14, 5, 9));
    // The C locale keeps the AM/PM text the same on every machine.
    return QLocale::c().toString(moment, QString::fromLatin1(format)).toStdString();
}

class LoginExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(LoginExpiry, CountsCalendarDays) {
    const ExpiryCase& c = GetParam();
    // The stored text has four fields parted by bars: password, level, the present moment and the
    // expiry under test.
    const Text passwordText = "LATEPW|2|" + DateTimeText(NowInWholeSeconds()) + "|" + c.expiry();
    ModuleFixture fixture({{"LATE", "LATE USER", passwordText}});
    frmPassWord form(fixture.module, nullptr);
    LoginControls controls(form);
    // Starts as true, so an expired case fails if no box ever appears.
    bool loginVisibleAtBox = true;
    // Must be set before the attempt: it looks at the login dialog at the very moment the box is
    // shown.
    fixture.windowing.onBox = [&](const ShownBox&) { loginVisibleAtBox = form.isVisible(); };
    // Closes the password change dialog, which would otherwise wait for a user and hold up the
    // test.
    ModalWatcher watcher([&](QWidget* window) {
        if (window->objectName() != QStringLiteral("frmChgPassword")) {
            return false;
        }
        // The user cancels the change by the close box.
        window->close();
        return true;
    });
    const bool closed = RunModal(form, [&] { controls.Attempt("late", "latepw"); });

    // An expired password still logs the user in; the demand to change it comes on top.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(fixture.windowing.ended);
    EXPECT_EQ(fixture.module.CurrentUserID, "LATE");
    if (c.expired) {
        EXPECT_EQ(
            fixture.windowing.events,
            (std::vector<std::string>{"pointer 11", "pointer 0", "beep",
                                      "box 42 Expired User|Your password has expired. You will have to change it."}));
        // The login dialog must be gone before the box appears.
        EXPECT_FALSE(loginVisibleAtBox);
        EXPECT_EQ(watcher.taken, std::vector<std::string>{"frmChgPassword"});
    } else {
        EXPECT_EQ(fixture.windowing.events, (std::vector<std::string>{"pointer 11", "pointer 0"}));
        EXPECT_TRUE(watcher.taken.empty());
    }
}

// The day decides, not the hour. An expiry at 23:59:59 today still lies ahead, yet it counts as
// expired, while 00:00:00 tomorrow does not, even if that is minutes away. A text that cannot be
// read as a date, or an empty one, counts as expired, so a damaged field leads to a new password
// instead of one that never runs out.
INSTANTIATE_TEST_SUITE_P(
    Expiries, LoginExpiry,
    ::testing::Values(
        ExpiryCase{"Yesterday", [] { return At(-1, QTime(12, 0, 0)); }, true},
        ExpiryCase{"EarlyToday", [] { return At(0, QTime(0, 0, 1)); }, true},
        ExpiryCase{"LaterToday", [] { return At(0, QTime(23, 59, 59)); }, true},
        ExpiryCase{"TomorrowAtMidnight", [] { return At(1, QTime(0, 0, 0)); }, false},
        ExpiryCase{"TomorrowJustAfterMidnight", [] { return At(1, QTime(0, 0, 1)); }, false},
        ExpiryCase{"TomorrowLate", [] { return At(1, QTime(23, 59, 59)); }, false},
        ExpiryCase{"InNinetyDays", [] { return DateTimeText(NowInWholeSeconds().addDays(90)); }, false},
        // Earlier versions wrote the workstation's own form; every workstation
        // reads it alike now.
        ExpiryCase{"TomorrowInTheUSForm", [] { return WrittenAsBefore(1, "M/d/yyyy h:mm:ss AP"); }, false},
        ExpiryCase{"TomorrowInTheGermanForm", [] { return WrittenAsBefore(1, "dd.MM.yyyy HH:mm:ss"); }, false},
        ExpiryCase{"YesterdayInTheGermanForm", [] { return WrittenAsBefore(-1, "dd.MM.yyyy HH:mm:ss"); }, true},
        ExpiryCase{"Unreadable", [] { return Text("soon"); }, true}, ExpiryCase{"Empty", [] { return Text(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
