// Bad input pasted into every text box of every dialog: very long texts, characters outside the
// code page, control characters, NUL, blanks, quotes, SQL, "|" and ",". Each is refused where it
// is typed or by the dialog's own message, or stored so that every reader gets it back whole.
#include "FileState.h"

#include "records/NewUserRules.h"
#include "records/UserRecords.h"
#include "support/DialogControls.h"
#include "support/RealWidgets.h"
#include "text/CodePage.h"
#include "text/QtText.h"
#include "ui/FormLayout.h"
#include "ui/frmChgPassword.h"
#include "ui/frmNewUser.h"
#include "ui/frmPassWord.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tallowick::testing {
namespace {

// Drives three dialogs, and WriteUser below them, with difficult texts and checks both what is
// said and what the file then holds. A dialog case takes one box and one entry of BadInputs, fills
// the text boxes with good values, replaces the target's value through Paste, lets CheckPaste
// judge the box and presses OK, except after a refused login paste. The result is gathered in an
// Outcome and compared with the row that ExpectOutcome finds by box and input name. Whether a user
// or password was stored is decided by reading the file back with ReadFileState, not by what the
// dialog said.
struct BadInput {
    // Also the key by which ExpectOutcome finds a row, so a new or renamed input needs its rows in
    // all three outcome tables.
    const char* name;
    QString text;
};

const std::vector<BadInput>& BadInputs() {
    // Some literals are split because a hex escape takes in all hex digits that follow it: ABCDEF
    // would become part of \x97, and CD part of \x1b. The NUL is added as QChar(0), since
    // fromLatin1 on a plain literal stops at the first NUL. The combining mark is an E followed by
    // U+0301; Windows-1252 has the ready-made accented E but not the separate mark.
    static const std::vector<BadInput> inputs{
        {"100,000 characters", QString(100000, QChar('A'))},
        {"20,000 characters", QString(20000, QChar('B'))},
        {"emoji", QString::fromUtf8("PASS\xF0\x9F\x98\x80"
                                    "WORD")},
        {"CJK", QString::fromUtf8("\xE6\xBC\xA2\xE5\xAD\x97"
                                  "ABCDEF")},
        {"combining mark", QString::fromUtf8("E\xCC\x81TOILES")},
        {"control characters", QString::fromLatin1("AB\x01\x07\t\x1b") + QStringLiteral("CD")},
        {"NUL", QString::fromLatin1("ABC") + QChar(0) + QString::fromLatin1("DEF")},
        {"only blanks", QString::fromLatin1("        ")},
        {"quotes", QString::fromLatin1("O'BRIEN\"`X")},
        {"SQL", QString::fromLatin1("X'); DROP TABLE Passwords; --")},
        {"bars", QString::fromLatin1("AB|CD|EF")},
        {"commas", QString::fromLatin1("AB,CD, EF")},
    };
    return inputs;
}

// A paste as the user makes one: through the clipboard into the box, where the box's guard
// sees it as it sees typing.
void Paste(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // With everything selected the paste replaces the old entry instead of adding to it, while a
    // refused paste can leave that entry in place.
    edit->selectAll();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    // The clipboard may not hand back exactly what was put in. insert then replaces the selection
    // in the same way and is validated too, so the box still meets the intended text.
    if (clipboard->text() == text) {
        edit->paste();
    } else {
        edit->insert(text);
    }
}

// The order matters: the tests take index 0 as ADMIN, whose password is SECRET1, and index 1 as
// CLERK, and they expect an added user behind both.
const std::vector<FixtureUser>& Users() {
    static const std::vector<FixtureUser> users{{"ADMIN", "THE ADMIN", ValidPasswordText("SECRET1", "5")},
                                                {"CLERK", "A CLERK", ValidPasswordText("SECRET2", "2")}};
    return users;
}

// Every record, read as the program reads it, still splits into its four fields, and a login
// lookup of its ID gets its password back.
void ExpectReadableFile(ModuleFixture& fixture, const std::string& what) {
    const FileState state = ReadFileState(fixture.UserFile());
    // A fatal assertion leaves only this function; the calling test goes on with its next case.
    ASSERT_EQ(state.openError, "") << what;
    for (const auto& user : state.users) {
        // Four fields have three bars between them. A bar that got into the password would make
        // four and shift the fields behind it.
        int bars = 0;
        for (const char c : user.passwordText) {
            bars += c == '|';
        }
        EXPECT_EQ(bars, 3) << what << ": " << user.id;
        // This replaces the fixture's logged-in user, and the next line clears its boxes, so a
        // test must have taken what it needs from both before it calls this function.
        fixture.module.CurrentUserID = user.id;
        fixture.windowing.Clear();
        EXPECT_TRUE(ReadUser(fixture.module, true, fixture.module.CurrentUserID)) << what << ": " << user.id;
        // front() is evaluated only when the check fails, which means that there is a box to show.
        EXPECT_TRUE(fixture.windowing.boxes.empty()) << what << ": " << fixture.windowing.boxes.front().prompt;
        // The password is the part before the first bar, here compared with what the login lookup
        // left in the module.
        EXPECT_EQ(fixture.module.CurrentPassword, user.passwordText.substr(0, user.passwordText.find('|')))
            << what << ": " << user.id;
    }
}

// What the dialog made of the input: the boxes it showed and the last text of its message line.
struct Outcome {
    std::vector<ShownBox> boxes;
    QString message;
    // Set from CheckPaste, which derives it from the paste rules and checks the box against them.
    bool refusedAtPaste = false;
};

// What the dialog said: the prompts of its boxes in order, else its message line.
std::string Said(const Outcome& outcome) {
    std::string said;
    for (const auto& box : outcome.boxes) {
        // Two boxes "A" and "B" give "A / B", so an unexpected second box makes the comparison
        // with the table fail.
        said += (said.empty() ? "" : " / ") + box.prompt;
    }
    // The message line counts only when the boxes gave no text. A line that cannot be converted to
    // the code page shows as "?", which matches no row.
    return said.empty() ? FromQString(outcome.message).value_or("?") : said;
}

// What a dialog makes of one bad input in one box: whether the box refused the paste, whether
// the entry was stored (and then reads back whole), and what the dialog said.
struct Expected {
    const char* field;
    const char* input;
    bool pasteRefused;
    // True when the file changed, even if the bad text itself was refused: after a refused paste
    // the good entry is still in the box and can be stored.
    bool stored;
    // Compared character for character with Said, including the two blanks in "maximum is  50"; a
    // change to a dialog's wording has to be made here too.
    const char* said;
};

void ExpectOutcome(const std::vector<Expected>& table, const char* field, const char* input, const Outcome& outcome,
                   bool stored, const std::string& what) {
    for (const Expected& expected : table) {
        // Both sides are compared as strings, because comparing two char pointers would compare
        // addresses.
        if (std::string(expected.field) == field && std::string(expected.input) == input) {
            EXPECT_EQ(outcome.refusedAtPaste, expected.pasteRefused) << what;
            EXPECT_EQ(stored, expected.stored) << what;
            EXPECT_EQ(Said(outcome), expected.said) << what;
            return;
        }
    }
    // A case without a row fails instead of passing unchecked.
    ADD_FAILURE() << what << ": no expected outcome";
}

bool Refused(const Outcome& outcome, const QString& quietMessage) {
    for (const auto& box : outcome.boxes) {
        // An information box does not count as a refusal, so a success message cannot hide that
        // nothing was stored.
        if (box.style == vbExclamation || box.style == vbCritical) {
            return true;
        }
    }
    // quietMessage is the text the line shows when it has nothing to say. With an empty one, any
    // text on the line counts.
    return outcome.refusedAtPaste || (!outcome.message.isEmpty() && outcome.message != quietMessage);
}

int Beeps(const ScriptedWindowing& windowing) {
    return windowing.beeps;
}

// The message with which the box refuses the paste where it is made: a character outside the
// code page anywhere, a control character in a new user's ID or name (the login only looks an
// ID up); empty when it takes it.
QString RefusalAtPaste(const LegacyForm& form, const QLineEdit* edit, const QString& pasted) {
    // The conversion comes first: a text outside the code page has no converted form in which to
    // look for control characters, so the code page message wins when both rules apply.
    const auto text = FromQString(pasted);
    if (!text) {
        return kCodePageRefusal;
    }
    // The control character rules hold in the new-user dialog alone. The same paste into the
    // login's txtID gives an empty refusal here and fails later as a wrong password.
    if (form.objectName() != QStringLiteral("frmNewUser")) {
        return {};
    }
    if (edit->objectName() == QStringLiteral("txtID") && HasControlCharacter(*text)) {
        return QString::fromLatin1(kControlInIDMessage);
    }
    if (edit->objectName() == QStringLiteral("txtName") && HasControlCharacter(*text)) {
        return QString::fromLatin1(kControlInNameMessage);
    }
    // The new user's password and level boxes end here: they take control characters at the paste,
    // and what becomes of them is decided after OK.
    return {};
}

// The box holds only what it may after the paste, and a refused paste said so.
bool CheckPaste(LegacyForm& form, QLineEdit* edit, const QString& pasted, const ScriptedWindowing& windowing,
                int beepsBefore, const std::string& what) {
    // Checked for refused and accepted pastes alike, as no box may ever hold text that the code
    // page lacks.
    EXPECT_TRUE(IsRepresentable(edit->text())) << what;
    // The expected refusal is worked out from the pasted text, not read from the dialog, so a box
    // that wrongly takes a text fails the checks below.
    const QString refusal = RefusalAtPaste(form, edit, pasted);
    if (refusal.isEmpty()) {
        return false;
    }
    // A refusal has three signs: the box does not hold the pasted text, there was at least one
    // more beep, and lblPwd shows the matching message.
    EXPECT_NE(edit->text(), pasted) << what;
    EXPECT_GT(Beeps(windowing), beepsBefore) << what;
    auto* line = form.findChild<QLabel*>(QStringLiteral("lblPwd"));
    EXPECT_TRUE(line != nullptr && line->text() == refusal) << what;
    return true;
}

// Too long a text is refused by the length rules, a character outside the code page where it is
// pasted (the good entry stays), "|" in the password by its rule, and NUL in the password since
// the record cipher cannot carry it; the level box stores its first character whatever follows.
const std::vector<Expected> kNewUserOutcomes{
    {"txtName", "100,000 characters", false, false, "User Name too long - maximum is  50 characters."},
    {"txtName", "20,000 characters", false, false, "User Name too long - maximum is  50 characters."},
    {"txtName", "emoji", true, true, "Updates were successfull."},
    {"txtName", "CJK", true, true, "Updates were successfull."},
    {"txtName", "combining mark", true, true, "Updates were successfull."},
    {"txtName", "control characters", true, true, "Updates were successfull."},
    {"txtName", "NUL", true, true, "Updates were successfull."},
    {"txtName", "only blanks", false, true, "Updates were successfull."},
    {"txtName", "quotes", false, true, "Updates were successfull."},
    {"txtName", "SQL", false, true, "Updates were successfull."},
    {"txtName", "bars", false, true, "Updates were successfull."},
    {"txtName", "commas", false, true, "Updates were successfull."},
    {"txtID", "100,000 characters", false, false, "User ID too long - maximum is  25 characters."},
    {"txtID", "20,000 characters", false, false, "User ID too long - maximum is  25 characters."},
    {"txtID", "emoji", true, true, "Updates were successfull."},
    {"txtID", "CJK", true, true, "Updates were successfull."},
    {"txtID", "combining mark", true, true, "Updates were successfull."},
    {"txtID", "control characters", true, true, "Updates were successfull."},
    {"txtID", "NUL", true, true, "Updates were successfull."},
    {"txtID", "only blanks", false, true, "Updates were successfull."},
    {"txtID", "quotes", false, true, "Updates were successfull."},
    {"txtID", "SQL", false, false, "User ID too long - maximum is  25 characters."},
    {"txtID", "bars", false, true, "Updates were successfull."},
    {"txtID", "commas", false, true, "Updates were successfull."},
    {"cboTaskLevel", "100,000 characters", false, true, "Updates were successfull."},
    {"cboTaskLevel", "20,000 characters", false, true, "Updates were successfull."},
    {"cboTaskLevel", "emoji", true, true, "Updates were successfull."},
    {"cboTaskLevel", "CJK", true, true, "Updates were successfull."},
    {"cboTaskLevel", "combining mark", true, true, "Updates were successfull."},
    {"cboTaskLevel", "control characters", false, true, "Updates were successfull."},
    {"cboTaskLevel", "NUL", false, true, "Updates were successfull."},
    {"cboTaskLevel", "only blanks", false, true, "Updates were successfull."},
    {"cboTaskLevel", "quotes", false, true, "Updates were successfull."},
    {"cboTaskLevel", "SQL", false, true, "Updates were successfull."},
    {"cboTaskLevel", "bars", false, true, "Updates were successfull."},
    {"cboTaskLevel", "commas", false, true, "Updates were successfull."},
    {"txtPwd", "100,000 characters", false, false, "Password too long - maximum is  15 characters."},
    {"txtPwd", "20,000 characters", false, false, "Password too long - maximum is  15 characters."},
    {"txtPwd", "emoji", true, false, "Password is required."},
    {"txtPwd", "CJK", true, false, "Password is required."},
    {"txtPwd", "combining mark", true, false, "Password is required."},
    {"txtPwd", "control characters", false, true, "Updates were successfull."},
    {"txtPwd", "NUL", false, false,
     "Write Error Occurred. The password text holds a character the record cipher cannot carry; nothing was written."},
    {"txtPwd", "only blanks", false, true, "Updates were successfull."},
    {"txtPwd", "quotes", false, true, "Updates were successfull."},
    {"txtPwd", "SQL", false, false, "Password too long - maximum is  15 characters."},
    {"txtPwd", "bars", false, false, "No \"|\" in a password."},
    {"txtPwd", "commas", false, true, "Updates were successfull."},
};

// Runs 4 boxes with 12 inputs each, one row of the table per case. The SQL text shows how the
// limits differ: its 29 characters pass as a name, where 50 are allowed, but are too long for an
// ID with 25 or a password with 15.
TEST(BadInput, NewUserDialogStoresWholeOrRefuses) {
    const struct { const char* field; } fields[] = {{"txtName"}, {"txtID"}, {"cboTaskLevel"}, {"txtPwd"}};
    for (const auto& field : fields) {
        for (const auto& input : BadInputs()) {
            const std::string what = std::string("frmNewUser.") + field.field + ", " + input.name;
            // A new fixture for each case starts from the two known users, on which the count
            // below relies.
            ModuleFixture fixture(Users());
            fixture.LogIn("ADMIN");
            Outcome outcome;
            frmNewUser dialog(fixture.module, nullptr);
            const auto [txtName, txtID, cboTaskLevel, txtPwd, cmdOK, cmdCancel, lblPwd] = NewUserControls(dialog);
            ASSERT_TRUE(txtName && txtID && cboTaskLevel && txtPwd && cmdOK && lblPwd);
            // The level box is a combo box, so the text goes into the line edit inside it; the
            // last branch stands for that box.
            QLineEdit* target = std::string(field.field) == "txtName"  ? txtName
                                : std::string(field.field) == "txtID"  ? txtID
                                : std::string(field.field) == "txtPwd" ? txtPwd
                                                                       : cboTaskLevel->lineEdit();
            // The text for the second entry is the raw input, not what the box kept. With the
            // emoji the first paste is refused and GOODPASS stays, but the repeat is refused as
            // well, and the table expects "Password is required."
            const QString password = target == txtPwd ? input.text : QStringLiteral("GOODPASS");
            QString typedID;
            QString typedName;
            RunModal(dialog, [&] {
                // Good values go in first, so whatever goes wrong comes from the one box that is
                // overwritten afterwards.
                Paste(txtName, QStringLiteral("BAD INPUT"));
                Paste(txtID, QStringLiteral("NEWID"));
                Paste(txtPwd, QStringLiteral("GOODPASS"));
                // Counted after the good pastes, so that only a beep from the bad one can satisfy
                // CheckPaste.
                const int beeps = Beeps(fixture.windowing);
                Paste(target, input.text);
                outcome.refusedAtPaste = CheckPaste(dialog, target, input.text, fixture.windowing, beeps, what);
                // Taken before OK, while the boxes still show what the user would see as the
                // entry.
                typedID = txtID->text();
                typedName = txtName->text();
                // Drops what the pastes caused, so the boxes collected below come from OK alone.
                fixture.windowing.Clear();
                cmdOK->click();
                // The password is asked for twice; a dialog still waiting gets the same again.
                if (dialog.isVisible() && lblPwd->text() == QStringLiteral("Verify New password:")) {
                    // Only a dialog that accepted the first entry shows this prompt. The test
                    // knows it by the label's exact wording; with other wording the second entry
                    // would be skipped and nothing stored.
                    Paste(txtPwd, password);
                    cmdOK->click();
                }
                // Copied now because ExpectReadableFile clears the fixture's boxes later.
                outcome.boxes = fixture.windowing.boxes;
                outcome.message = lblPwd->text();
            });
            EXPECT_FALSE(fixture.windowing.ended) << what;
            const auto users = ReadFileState(fixture.UserFile()).users;
            // Exactly one record more than the two at the start, so 3. A lost or doubled record
            // counts as not stored and then fails the size check below.
            const bool stored = users.size() == Users().size() + 1;
            ExpectOutcome(kNewUserOutcomes, field.field, input.name, outcome, stored, what);
            if (stored) {
                EXPECT_EQ(outcome.boxes.back(), (ShownBox{"Updates were successfull.", vbInformation, "Update OK"}))
                    << what;
                // What was typed comes back as it was typed, upper-cased; the password as the login compares it.
                const FixtureUser& added = users.back();
                // Compared with what the box held: after a refused emoji that is still NEWID, and
                // after eight blanks it is the eight blanks, untrimmed.
                EXPECT_EQ(added.id, codepage::UCase(FromQString(typedID).value_or("?"))) << what;
                EXPECT_EQ(added.name, codepage::UCase(FromQString(typedName).value_or("?"))) << what;
                // The password is compared with the text that was to be typed, so one that was cut
                // or altered on its way to the file is noticed.
                EXPECT_EQ(added.passwordText.substr(0, added.passwordText.find('|')),
                          codepage::UCase(*FromQString(password)))
                    << what;
            } else {
                EXPECT_EQ(users.size(), Users().size()) << what;
                // Input may be turned down, but not silently. "Mssgs" is the line's resting text
                // here and does not count as an answer.
                EXPECT_TRUE(Refused(outcome, QStringLiteral("Mssgs"))) << what << ": nothing stored and nothing said";
            }
            // Also run when nothing was stored, since a refused entry must leave the existing
            // records readable too.
            ExpectReadableFile(fixture, what);
        }
    }
}

// The old password must match; the new one has no length rule, so one beyond the record cipher's
// limit fails in WriteUser with its box.
const std::vector<Expected> kChangeOutcomes{
    {"txtOldPwd", "100,000 characters", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "20,000 characters", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "emoji", true, true, "Updates were successfull."},
    {"txtOldPwd", "CJK", true, true, "Updates were successfull."},
    {"txtOldPwd", "combining mark", true, true, "Updates were successfull."},
    {"txtOldPwd", "control characters", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "NUL", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "only blanks", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "quotes", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "SQL", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "bars", false, false, "Incorrect password - please try again"},
    {"txtOldPwd", "commas", false, false, "Incorrect password - please try again"},
    {"txtNewPwd", "100,000 characters", false, false, "Write Error Occurred. Overflow"},
    {"txtNewPwd", "20,000 characters", false, false, "Write Error Occurred. Overflow"},
    {"txtNewPwd", "emoji", true, true, "Updates were successfull."},
    {"txtNewPwd", "CJK", true, true, "Updates were successfull."},
    {"txtNewPwd", "combining mark", true, true, "Updates were successfull."},
    {"txtNewPwd", "control characters", false, true, "Updates were successfull."},
    {"txtNewPwd", "NUL", false, false,
     "Write Error Occurred. The password text holds a character the record cipher cannot carry; nothing was written."},
    {"txtNewPwd", "only blanks", false, true, "Updates were successfull."},
    {"txtNewPwd", "quotes", false, true, "Updates were successfull."},
    {"txtNewPwd", "SQL", false, true, "Updates were successfull."},
    {"txtNewPwd", "bars", false, false, "No \"|\" in a password."},
    {"txtNewPwd", "commas", false, true, "Updates were successfull."},
};

// Runs 2 boxes with 12 inputs each. No record is added here, so storing shows as a changed
// password text and not as a higher count.
TEST(BadInput, ChangePasswordDialogStoresWholeOrRefuses) {
    for (const char* field : {"txtOldPwd", "txtNewPwd"}) {
        for (const auto& input : BadInputs()) {
            const std::string what = std::string("frmChgPassword.") + field + ", " + input.name;
            ModuleFixture fixture(Users());
            // The change applies to the logged-in user; ADMIN is the first record, which is why
            // index 0 is examined below.
            fixture.LogIn("ADMIN");
            Outcome outcome;
            frmChgPassword dialog(fixture.module, nullptr);
            const auto [txtOldPwd, txtNewPwd, cmdOk, cmdCancel, lblPwd] = ChgPasswordControls(dialog);
            ASSERT_TRUE(txtOldPwd && txtNewPwd && cmdOk && lblPwd);
            QLineEdit* target = std::string(field) == "txtOldPwd" ? txtOldPwd : txtNewPwd;
            QString newPassword = target == txtNewPwd ? input.text : QStringLiteral("NEWPASS1");
            RunModal(dialog, [&] {
                // This is ADMIN's real password, so the old entry matches until a bad text takes
                // its place. When that text is refused at the paste, SECRET1 stays and the change
                // to NEWPASS1 goes through.
                Paste(txtOldPwd, QStringLiteral("SECRET1"));
                Paste(txtNewPwd, QStringLiteral("NEWPASS1"));
                const int beeps = Beeps(fixture.windowing);
                Paste(target, input.text);
                outcome.refusedAtPaste = CheckPaste(dialog, target, input.text, fixture.windowing, beeps, what);
                // Unlike the new-user test, this repeats what the box kept. After a refused emoji
                // that is NEWPASS1, so both entries agree and the change is stored.
                newPassword = target == txtNewPwd ? txtNewPwd->text() : newPassword;
                fixture.windowing.Clear();
                cmdOk->click();
                // With a wrong old password the dialog does not get as far as this prompt, and the
                // first click is the only one.
                if (dialog.isVisible() && lblPwd->text() == QStringLiteral("Verify New password:")) {
                    Paste(txtNewPwd, newPassword);
                    cmdOk->click();
                }
                outcome.boxes = fixture.windowing.boxes;
                outcome.message = lblPwd->text();
            });
            EXPECT_FALSE(fixture.windowing.ended) << what;
            const auto users = ReadFileState(fixture.UserFile()).users;
            // A change must neither add nor lose a record, and the indexing below needs the first
            // one to be there.
            ASSERT_EQ(users.size(), Users().size()) << what;
            // The whole deciphered text is compared, not only the password in front of the first
            // bar.
            const bool stored = users[0].passwordText != Users()[0].passwordText;
            ExpectOutcome(kChangeOutcomes, field, input.name, outcome, stored, what);
            if (stored) {
                EXPECT_EQ(outcome.boxes.back(), (ShownBox{"Updates were successfull.", vbInformation, "Update OK"}))
                    << what;
                // newPassword is the box's own text at this point, so this holds for a bad text
                // that was accepted as well as for the good one that stayed.
                EXPECT_EQ(users[0].passwordText.substr(0, users[0].passwordText.find('|')),
                          codepage::UCase(*FromQString(newPassword)))
                    << what;
            } else {
                // An empty quiet text means that whatever stands on the message line counts as an
                // answer.
                EXPECT_TRUE(Refused(outcome, QString())) << what << ": nothing stored and nothing said";
            }
            ExpectReadableFile(fixture, what);
        }
    }
}

// Nothing bad logs in: the paste is refused, or the attempt fails as a wrong password would.
const std::vector<Expected> kLoginOutcomes{
    {"txtID", "100,000 characters", false, false, "Invalid password - please try again"},
    {"txtID", "20,000 characters", false, false, "Invalid password - please try again"},
    {"txtID", "emoji", true, false, "Only Windows-1252 text."},
    {"txtID", "CJK", true, false, "Only Windows-1252 text."},
    {"txtID", "combining mark", true, false, "Only Windows-1252 text."},
    {"txtID", "control characters", false, false, "Invalid password - please try again"},
    {"txtID", "NUL", false, false, "Invalid password - please try again"},
    {"txtID", "only blanks", false, false, "Invalid password - please try again"},
    {"txtID", "quotes", false, false, "Invalid password - please try again"},
    {"txtID", "SQL", false, false, "Invalid password - please try again"},
    {"txtID", "bars", false, false, "Invalid password - please try again"},
    {"txtID", "commas", false, false, "Invalid password - please try again"},
    {"txtPwd", "100,000 characters", false, false, "Invalid password - please try again"},
    {"txtPwd", "20,000 characters", false, false, "Invalid password - please try again"},
    {"txtPwd", "emoji", true, false, "Only Windows-1252 text."},
    {"txtPwd", "CJK", true, false, "Only Windows-1252 text."},
    {"txtPwd", "combining mark", true, false, "Only Windows-1252 text."},
    {"txtPwd", "control characters", false, false, "Invalid password - please try again"},
    {"txtPwd", "NUL", false, false, "Invalid password - please try again"},
    {"txtPwd", "only blanks", false, false, "Invalid password - please try again"},
    {"txtPwd", "quotes", false, false, "Invalid password - please try again"},
    {"txtPwd", "SQL", false, false, "Invalid password - please try again"},
    {"txtPwd", "bars", false, false, "Invalid password - please try again"},
    {"txtPwd", "commas", false, false, "Invalid password - please try again"},
};

// Runs 2 boxes with 12 inputs each, against a correct ADMIN and SECRET1. One box is spoilt at a
// time, so a login that succeeds could only come from the bad text being ignored or altered.
TEST(BadInput, LoginDialogRefuses) {
    for (const char* field : {"txtID", "txtPwd"}) {
        for (const auto& input : BadInputs()) {
            const std::string what = std::string("frmPassWord.") + field + ", " + input.name;
            ModuleFixture fixture(Users());
            Outcome outcome;
            frmPassWord dialog(fixture.module, nullptr);
            const LoginControls controls(dialog);
            QLineEdit* txtID = controls.txtID;
            QLineEdit* txtPwd = controls.txtPwd;
            QPushButton* cmdOK = controls.cmdOK;
            QLabel* lblPwd = controls.lblPwd;
            ASSERT_TRUE(txtID && txtPwd && cmdOK && lblPwd);
            QLineEdit* target = std::string(field) == "txtID" ? txtID : txtPwd;
            bool stillOpen = false;
            RunModal(dialog, [&] {
                Paste(txtID, QStringLiteral("ADMIN"));
                Paste(txtPwd, QStringLiteral("SECRET1"));
                const int beeps = Beeps(fixture.windowing);
                Paste(target, input.text);
                outcome.refusedAtPaste = CheckPaste(dialog, target, input.text, fixture.windowing, beeps, what);
                // Clears the boxes but leaves the label alone, so the message of a refused paste
                // is still there to be read below.
                fixture.windowing.Clear();
                // A paste refused where it was made leaves the good entry, which logs in.
                if (!outcome.refusedAtPaste) {
                    // Pressing OK after a refused paste would log ADMIN in and say nothing about
                    // the bad text.
                    cmdOK->click();
                }
                outcome.boxes = fixture.windowing.boxes;
                outcome.message = lblPwd->text();
                // Read while the dialog is still being run; afterwards it would be closed in
                // either case.
                stillOpen = dialog.isVisible();
            });
            // A login has nothing to store, so false is passed and the stored column is false
            // throughout its table.
            ExpectOutcome(kLoginOutcomes, field, input.name, outcome, false, what);
            EXPECT_FALSE(fixture.windowing.ended) << what;
            EXPECT_TRUE(stillOpen) << what;
            EXPECT_TRUE(Refused(outcome, QString())) << what << ": nothing said";
            // Neither a failed login nor the SQL text may add or remove a record.
            EXPECT_EQ(ReadFileState(fixture.UserFile()).users.size(), Users().size()) << what;
        }
    }
}

// Below the dialogs: a PasswordText the cipher would not give back is refused before the store
// is touched, and the caller's text stays plain.
TEST(BadInput, WriteUserRefusesWhatWouldNotReadBack) {
    const struct {
        const char* what;
        Text passwordText;
        Text box;
        // The program's own number, never one of SQLite's (5 is "database is locked").
        Text title;
    } cases[] = {
        // A code 0 comes back whole only when the pair before it is 255; eight in a row never do.
        {"code 0 in the password", ValidPasswordText("ABC" + Text(8, '\0') + "DEF", "2"),
         "Write Error Occurred. The password text holds a character the record cipher cannot carry; nothing was "
         "written.",
         " Error No. 3001"},
        {"a cipher text beyond the length limit", ValidPasswordText(Text(20000, 'B'), "2"),
         "Write Error Occurred. Overflow", " Error No. 6"},
    };
    // Each text is tried as an add of GUEST, who does not exist, and as an edit of CLERK, who
    // does, because a refusal has to come before either kind of write.
    for (const auto& c : cases) {
        for (const bool isNewUser : {true, false}) {
            ModuleFixture fixture(Users());
            // WriteUser gets a copy of its own, so the comparison below can show whether it left
            // enciphered or cut text in the caller's variable.
            Text recordText = c.passwordText;
            WriteUser(fixture.module, isNewUser, isNewUser ? "GUEST" : "CLERK", "A NAME", recordText);
            // Fatal, because the checks below index the first box; it also rules out a second
            // message for the same failure.
            ASSERT_EQ(fixture.windowing.boxes.size(), 1u) << c.what;
            EXPECT_EQ(fixture.windowing.boxes[0].prompt, c.box) << c.what;
            // The number in the title tells the two refusals apart: 3001 for the character, 6 for
            // the length.
            EXPECT_EQ(fixture.windowing.boxes[0].title, c.title) << c.what;
            EXPECT_EQ(fixture.windowing.boxes[0].style, vbCritical) << c.what;
            EXPECT_EQ(fixture.windowing.beeps, 1) << c.what;
            EXPECT_EQ(recordText, c.passwordText) << c.what;
            const auto users = ReadFileState(fixture.UserFile()).users;
            // For GUEST this shows that no record was added, even an incomplete one.
            ASSERT_EQ(users.size(), Users().size()) << c.what;
            // For CLERK the count would stay the same even after a bad write, so the old password
            // text itself is compared.
            EXPECT_EQ(users[1].passwordText, Users()[1].passwordText) << c.what;
        }
    }
}

} // namespace
} // namespace tallowick::testing
