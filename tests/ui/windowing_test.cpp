// The windowing layer on real Qt: message boxes with their icons, buttons and answers, the
// program-wide pointer, the Tab keystroke, twips, and the forms' Enter, Escape and code-page
// guard.
#include "UiTestKit.h"
#include "support/UserFileFixture.h"
#include "text/QtText.h"
#include "ui/QtWindowing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>

namespace tallowick::testing {
namespace {

// The first three dismiss the box through a button. Escape and Close name no button, so the table
// also pins which answer they count as: 1 on a box with OK alone, 7 on a Yes/No box.
enum class Dismiss { PressOk, PressYes, PressNo, Escape, Close };

// One call of MsgBox and all that is expected of it. The prompt and style go in; the icon, buttons
// and answer are what must come out after the given dismissal.
struct MsgBoxCase {
    const char* name;
    // Windows-1252 bytes, with a bare carriage return between lines.
    Text prompt;
    int style;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Dismiss dismiss;
    // The number MsgBox has to return: 1 for OK, 6 for Yes, 7 for No.
    int answer;
};

// What the box looked like while it was open.
struct SeenBox {
    // No row of the table expects NoIcon, so a box that was never seen also fails the icon check.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString title;
    QMessageBox::StandardButtons buttons;
};

class QtMsgBox : public ::testing::TestWithParam<MsgBoxCase> {};

// MsgBox returns only once the box is dismissed, so the watcher has to exist before the call. Its
// callback copies what the box shows, then dismisses it, and the checks run on the copies after
// MsgBox has returned.
TEST_P(QtMsgBox, ShowsTheStyleAndAnswersWithTheButtonCode) {
    const MsgBoxCase& c = GetParam();
    QtWindowing windowing;
    SeenBox seen;
    int boxes = 0;
    ModalWatcher watcher([&](QWidget* window) {
        // A window that is no message box is declined and not counted.
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr) {
            return false;
        }
        ++boxes;
        // Copied before the dismissal below, so that no later check needs the box itself.
        seen = {box->icon(), box->text(), box->windowTitle(), box->standardButtons()};
        // QMessageBox::button gives null for a button the box lacks, so a row must pair PressYes
        // and PressNo with kYesNo, and PressOk with kOk.
        switch (c.dismiss) {
        case Dismiss::PressOk:
            box->button(QMessageBox::Ok)->click();
            break;
        case Dismiss::PressYes:
            box->button(QMessageBox::Yes)->click();
            break;
        case Dismiss::PressNo:
            box->button(QMessageBox::No)->click();
            break;
        case Dismiss::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Dismiss::Close:
            box->close();
            break;
        }
        return true;
    });

    // The title goes in as the single byte 0xC9 and must be shown as U+00C9, which proves that the
    // title is converted from the code page as the prompt is.
    const int answer = static_cast<int>(windowing.MsgBox(c.prompt, c.style, "Title \xC9"));

    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.title, QStringLiteral("Title \u00C9"));
    // Each carriage return must be shown as a line feed: "AB, X\rTask Level" becomes two lines at
    // the same place, with no character added or lost.
    EXPECT_EQ(seen.text, ToQString(c.prompt).replace(QChar('\r'), QChar('\n')));
    EXPECT_FALSE(seen.text.contains(QChar('\r')));
}

// Compared with the box's whole button set, so an extra button fails as much as a missing one.
const QMessageBox::StandardButtons kOk = QMessageBox::Ok;
const QMessageBox::StandardButtons kYesNo = QMessageBox::Yes | QMessageBox::No;

// The style is a sum of an icon and a button choice: 20 is 16 (critical) plus 4 (Yes and No).
// Style 42 is 32 (question) plus 10, which is no button choice, and the box must then fall back to
// OK alone.
INSTANTIATE_TEST_SUITE_P(
    Styles, QtMsgBox,
    ::testing::Values(
        MsgBoxCase{"CriticalOk", "Read Error Occurred. disk I/O error", 16, QMessageBox::Critical, kOk,
                   Dismiss::PressOk, 1},
        MsgBoxCase{"ExclamationOk", "Invalid password - please try again", 48, QMessageBox::Warning, kOk,
                   Dismiss::PressOk, 1},
        MsgBoxCase{"InformationWithLines", "ID & Name: AB, X\rTask Level is 5\rLast Change was \rExpires on ", 64,
                   QMessageBox::Information, kOk, Dismiss::PressOk, 1},
        MsgBoxCase{"InformationEscape", "Delete was successfull.", 64, QMessageBox::Information, kOk, Dismiss::Escape,
                   1},
        MsgBoxCase{"InformationClosed", "Updates were successfull.", 64, QMessageBox::Information, kOk, Dismiss::Close,
                   1},
        MsgBoxCase{"QuestionStyle42", "Your password has expired. You will have to change it.", 42,
                   QMessageBox::Question, kOk, Dismiss::PressOk, 1},
        MsgBoxCase{"YesNoYes", "Do you really wish to delete User \xC9LAN, X", 20, QMessageBox::Critical, kYesNo,
                   Dismiss::PressYes, 6},
        MsgBoxCase{"YesNoNo", "User Exist! Is this an Edit?", 20, QMessageBox::Critical, kYesNo, Dismiss::PressNo, 7},
        MsgBoxCase{"YesNoEscape", "User Exist! Is this an Edit?", 20, QMessageBox::Critical, kYesNo, Dismiss::Escape,
                   7},
        MsgBoxCase{"YesNoClosed", "Do you really wish to delete User A, B", 20, QMessageBox::Critical, kYesNo,
                   Dismiss::Close, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Qt keeps override cursors for the whole application on a stack, where each set needs its own
// restore. The test pins the simpler rule of SetMousePointer, under which the pointer is either
// the hourglass or the default. It starts by requiring that no earlier test has left a cursor
// behind.
TEST(QtPointer, HourglassAndBackForTheWholeProgram) {
    QtWindowing windowing;
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    windowing.SetMousePointer(vbHourglass);
    // An assertion that stops the test, because the next line dereferences the cursor.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A second hourglass does not stack: one default pointer restores it.
    windowing.SetMousePointer(vbHourglass);
    windowing.SetMousePointer(vbDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Asking for the default again with no hourglass set must change nothing.
    windowing.SetMousePointer(vbDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // The hourglass lasts as long as this object: the end of the block must bring the default
        // pointer back without a call.
        BusyPointer busy(windowing);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// End stops the process, so each status runs in a child process whose exit code is checked.
TEST(QtEnd, StopsTheProcessAtOnceWithItsStatus) {
    // In this style the child starts the test binary afresh and runs up to the statement. A plain
    // fork would carry over only the calling thread, which does not suit a process in which Qt may
    // run others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<EndStatus, int> cases[] = {
        {EndStatus::Normal, 0}, {EndStatus::UsersUnusable, 3}, {EndStatus::AccessDenied, 4}};
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(code);
        // The abort after End is reached only if End returns. The child then dies by a signal
        // instead of exiting with the code, and the check fails.
        EXPECT_EXIT(
            {
                QtWindowing windowing;
                windowing.End(status);
                std::abort();
            },
            ::testing::ExitedWithCode(code), "");
    }
}

// An inch has 1440 twips, so 1440 twips must give the dpi itself. At 96 dpi a pixel is 15 twips:
// 120 twips are 8 pixels, and 372 are 24.8, rounded to 25.
TEST(Twips, ConvertAtTheScreensLogicalDpi) {
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // Goes into the test's report, since every expected number here depends on the dpi of the
    // screen in use.
    RecordProperty("logicalDpi", static_cast<int>(dpi));
    EXPECT_EQ(TwipsToPixels(1440), static_cast<int>(std::lround(dpi)));
    for (const int twips : {0, 15, 120, 372, 852, 2892, 4095, 7365}) {
        EXPECT_EQ(TwipsToPixels(twips), static_cast<int>(std::lround(twips * dpi / 1440.0))) << twips;
    }
    // Pixels are whole numbers, so a fractional dpi is cut before the conversion, and the expected
    // value is worked out from the same cut number.
    EXPECT_FLOAT_EQ(PixelsToTwips(static_cast<int>(dpi)), static_cast<float>(static_cast<int>(dpi) * 1440.0 / dpi));

    QtWindowing windowing;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_FLOAT_EQ(windowing.ScreenSize().width, PixelsToTwips(screen.width()));
    EXPECT_FLOAT_EQ(windowing.ScreenSize().height, PixelsToTwips(screen.height()));
}

// A form with two text boxes, three buttons and a message line, whose default and cancel
// buttons a test chooses.
class KeyForm : public LegacyForm {
public:
    // Positions and sizes are in twips, given as left, top, width and height. The two flags are
    // independent, so a test can have a default button, a cancel button, both or neither.
    KeyForm(AccessModule& module, bool withDefault, bool withCancel) : LegacyForm(module, nullptr) {
        SetClientTwips(4035, 1575);
        first = AddTextBox("txtFirst", 360, 240, 1692, 336, false);
        second = AddTextBox("txtSecond", 360, 840, 1692, 336, true);
        ok = AddButton("cmdOK", QStringLiteral("OK"), 2760, 240, 972, 372);
        cancel = AddButton("cmdCancel", QStringLiteral("Cancel"), 2760, 840, 972, 372);
        other = AddButton("cmdOther", QStringLiteral("Other"), 2760, 1200, 972, 372);
        line = AddLabel("lblPwd", QString(), 360, 1320, 60, 192);
        // The code-page guard writes its refusal into this label, where CodePageGuard reads it.
        SetMessageLine(line);
        ok->setDefault(withDefault);
        if (withCancel) {
            SetCancelButton(cancel);
        }
        // All three buttons report their clicks, so a key that presses the wrong button, or two of
        // them, shows up in the list.
        for (QPushButton* button : {ok, cancel, other}) {
            QObject::connect(button, &QPushButton::clicked,
                             [this, button] { pressed.push_back(button->objectName().toStdString()); });
        }
    }

    QLineEdit* first;
    QLineEdit* second;
    QPushButton* ok;
    QPushButton* cancel;
    QPushButton* other;
    QLabel* line;
    // Object names in the order of the clicks.
    std::vector<std::string> pressed;
};

enum class Target { TextBox, OtherButton };

struct KeyCase {
    const char* name;
    bool withDefault;
    bool withCancel;
    Target target;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Compared as a whole list: empty means that no button may be pressed, and a button pressed
    // twice fails.
    std::vector<std::string> pressed;
    // Whether the control itself got the Enter.
    int entersSeen;
};

class FormKeys : public ::testing::TestWithParam<KeyCase> {};

// The key is sent while the form is open and the target has the focus. Two things are then
// compared: which buttons were clicked, and how many Enters got as far as the target itself.
TEST_P(FormKeys, EnterAndEscapeFollowTheDefaultAndCancelButtons) {
    const KeyCase& c = GetParam();
    ModuleFixture fixture({});
    KeyForm form(fixture.module, c.withDefault, c.withCancel);
    // The cast gives both branches one type; a QLineEdit pointer and a QPushButton pointer have no
    // common type of their own.
    QWidget* target = c.target == Target::TextBox ? static_cast<QWidget*>(form.first) : form.other;
    EnterSpy spy(target);
    bool stillOpen = false;
    RunModal(form, [&] {
        target->setFocus();
        QTest::keyClick(target, c.key, c.modifiers);
        // Read inside the callback, because after RunModal the form's visibility would say nothing
        // about the key.
        stillOpen = form.isVisible();
    });
    EXPECT_EQ(form.pressed, c.pressed);
    EXPECT_EQ(spy.enters, c.entersSeen);
    // Neither key ever closes the form by itself.
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(fixture.windowing.ended);
}

using Pressed = std::vector<std::string>;

// With a default button, Enter in a text box presses it and never reaches the box, so entersSeen
// is 0; without one, the box gets the Enter once. A focused button wins over the default: with
// cmdOK as default, Enter on cmdOther presses cmdOther alone. Escape presses the cancel button
// wherever the focus is, and does nothing without one.
INSTANTIATE_TEST_SUITE_P(Keys, FormKeys,
                         ::testing::Values(KeyCase{"EnterInTextBoxPressesDefault", true, false, Target::TextBox,
                                                   Qt::Key_Return, Qt::NoModifier, Pressed{"cmdOK"}, 0},
                                           KeyCase{"KeypadEnterInTextBoxPressesDefault", true, false, Target::TextBox,
                                                   Qt::Key_Enter, Qt::KeypadModifier, Pressed{"cmdOK"}, 0},
                                           KeyCase{"EnterOnOtherButtonPressesThatOne", true, false, Target::OtherButton,
                                                   Qt::Key_Return, Qt::NoModifier, Pressed{"cmdOther"}, 0},
                                           KeyCase{"EnterWithoutDefaultReachesTheTextBox", false, false,
                                                   Target::TextBox, Qt::Key_Return, Qt::NoModifier, Pressed{}, 1},
                                           KeyCase{"EnterWithoutDefaultOnAButtonPressesIt", false, false,
                                                   Target::OtherButton, Qt::Key_Return, Qt::NoModifier,
                                                   Pressed{"cmdOther"}, 0},
                                           KeyCase{"EscapePressesCancel", true, true, Target::TextBox, Qt::Key_Escape,
                                                   Qt::NoModifier, Pressed{"cmdCancel"}, 0},
                                           KeyCase{"EscapeOnAButtonPressesCancel", false, true, Target::OtherButton,
                                                   Qt::Key_Escape, Qt::NoModifier, Pressed{"cmdCancel"}, 0},
                                           KeyCase{"EscapeWithoutCancelDoesNothing", true, false, Target::TextBox,
                                                   Qt::Key_Escape, Qt::NoModifier, Pressed{}, 0},
                                           KeyCase{"EscapeWithoutAnyButtonRoleDoesNothing", false, false,
                                                   Target::OtherButton, Qt::Key_Escape, Qt::NoModifier, Pressed{}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// In a QDialog, Qt can turn a focused push button into the default one by itself. Enter in a text
// box would then press a button on a form that names none.
TEST(FormKeys, NoButtonIsMadeDefaultByQt) {
    ModuleFixture fixture({});
    KeyForm form(fixture.module, false, false);
    // Starts as true, so the test fails if the callback never runs.
    bool anyDefault = true;
    RunModal(form, [&] {
        form.other->setFocus();
        // Lets pending focus events take effect before the flags are read.
        QCoreApplication::processEvents();
        anyDefault = form.ok->isDefault() || form.cancel->isDefault() || form.other->isDefault();
    });
    EXPECT_FALSE(anyDefault);
}

// Closing from inside the callback stands for the close box. RunModal must report true, and the
// program must not be ended by it.
TEST(FormClose, TheCloseBoxUnloadsTheForm) {
    ModuleFixture fixture({});
    KeyForm form(fixture.module, true, false);
    EXPECT_TRUE(RunModal(form, [&] { form.close(); }));
    EXPECT_FALSE(fixture.windowing.ended);
}

// Three ways for text to reach a box: a key event, the clipboard, and a direct call of insert,
// which involves neither.
enum class Entry { Typed, Pasted, Inserted };

struct GuardCase {
    const char* name;
    QString entry;
    Entry how;
    bool refused;
};

class CodePageGuard : public ::testing::TestWithParam<GuardCase> {};

// The box holds "ab" before the entry, so a refusal must both drop the entry and keep the earlier
// text. An entry is refused whole: pasting an emoji between x and y leaves "ab", not "abxy".
TEST_P(CodePageGuard, RefusesCharactersOutsideTheCodePage) {
    const GuardCase& c = GetParam();
    ModuleFixture fixture({});
    KeyForm form(fixture.module, true, false);
    QString textAfter;
    QString lineAfter;
    RunModal(form, [&] {
        form.first->setFocus();
        QTest::keyClicks(form.first, QStringLiteral("ab"));
        switch (c.how) {
        case Entry::Typed:
            // One key event carries the whole entry as its text, so the two UTF-16 units of an
            // emoji arrive together.
            QTest::sendKeyEvent(QTest::Click, form.first, Qt::Key_unknown, c.entry, Qt::NoModifier);
            break;
        case Entry::Pasted:
            // The clipboard is shared by the whole application and is not restored afterwards.
            QGuiApplication::clipboard()->setText(c.entry);
            form.first->paste();
            break;
        case Entry::Inserted:
            form.first->insert(c.entry);
            break;
        }
        textAfter = form.first->text();
        lineAfter = form.line->text();
    });
    if (c.refused) {
        EXPECT_EQ(textAfter, QStringLiteral("ab"));
        // One beep for each refused entry, not for each character: the pasted pair of CJK
        // characters also beeps once.
        EXPECT_EQ(fixture.windowing.beeps, 1);
        EXPECT_EQ(lineAfter, QStringLiteral("Only Windows-1252 text."));
    } else {
        EXPECT_EQ(textAfter, QStringLiteral("ab") + c.entry);
        EXPECT_EQ(fixture.windowing.beeps, 0);
        EXPECT_EQ(lineAfter, QString());
    }
}

// The accepted rows cover both kinds of non-ASCII text: é has the same number in Unicode and in
// the code page, while the euro sign is U+20AC but code 0x80. A guard that only compared with 0xFF
// would wrongly refuse the euro sign.
INSTANTIATE_TEST_SUITE_P(
    Entries, CodePageGuard,
    ::testing::Values(GuardCase{"TypedEmoji", QString::fromUtf8("\xF0\x9F\x98\x80"), Entry::Typed, true},
                      GuardCase{"TypedCjk", QString::fromUtf8("\xE4\xB8\xAD"), Entry::Typed, true},
                      GuardCase{"PastedEmojiAmongLetters", QString::fromUtf8("x\xF0\x9F\x98\x80y"), Entry::Pasted,
                                true},
                      GuardCase{"PastedCjk", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"), Entry::Pasted, true},
                      GuardCase{"InsertedGreek", QString::fromUtf8("\xCE\xA9"), Entry::Inserted, true},
                      GuardCase{"TypedAccentedLetter", QString::fromUtf8("\xC3\xA9"), Entry::Typed, false},
                      GuardCase{"PastedEuroSign", QString::fromUtf8("\xE2\x82\xAC"), Entry::Pasted, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The form is built on the fixture's module, but centred with a real QtWindowing, because the
// expected place comes from the real screen.
TEST(FormPlace, ControlsAtTheirTwipsAndTheFormCentred) {
    ModuleFixture fixture({});
    QtWindowing windowing;
    KeyForm form(fixture.module, true, false);
    EXPECT_EQ(form.ok->geometry(), TwipsRect(2760, 240, 972, 372));
    EXPECT_EQ(form.size(), QSize(TwipsToPixels(4035), TwipsToPixels(1575)));
    CenterForm(windowing, form);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The position is that of the window frame, so the frame's size counts and not the client
    // area's. An odd difference leaves half a pixel, which the tolerance of 1 absorbs.
    EXPECT_NEAR(form.pos().x(), (screen.width() - form.frameGeometry().width()) / 2.0, 1.0);
    EXPECT_NEAR(form.pos().y(), (screen.height() - form.frameGeometry().height()) / 2.0, 1.0);
}

// The real QtWindowing sends the key here, not the fixture's windowing. The second text box is
// created right after the first and is the expected next stop.
TEST(QtSendTab, MovesTheFocusToTheNextControl) {
    ModuleFixture fixture({});
    QtWindowing windowing;
    KeyForm form(fixture.module, true, false);
    QWidget* focusAfter = nullptr;
    RunModal(form, [&] {
        // The keystroke goes to the active window, which the offscreen platform leaves to us.
        form.activateWindow();
        QCoreApplication::processEvents();
        form.first->setFocus();
        windowing.SendTab();
        // The keystroke may still be waiting in the event queue, so it is processed before the
        // focus is read.
        QCoreApplication::processEvents();
        focusAfter = form.focusWidget();
    });
    EXPECT_EQ(focusAfter, form.second);
}

} // namespace
} // namespace tallowick::testing
