// The new-user dialog.
#include "ui/frmNewUser.h"

#include "records/AccessLevel.h"
#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecordAccess.h"
#include "records/UserRecordBoxes.h"
#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "text/QtText.h"
#include "text/SecretMemory.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace tallowick {
namespace {

// Collects a name, ID, level and password and writes them as a new user or, once confirmed, over
// an existing one. cmdOK_Click runs the steps in order: EntriesMeetTheRules, PasswordTypedTwice,
// NewOrConfirmedEdit, then the write; a step that returns false ends the press. EntryCount and
// FirstEntry carry the password from one press to the next, so the first accepted press ends
// without looking at the records.
const char* const kShownLevel = "2 - Staff";
// Shown in the message line at construction and put back by Form_Unload.
const char* const kFirstMessage = "Mssgs";

} // namespace

frmNewUser::frmNewUser(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) {
    setObjectName(QStringLiteral("frmNewUser"));
    setWindowTitle(QStringLiteral("New User Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetClientTwips(4050, 1695);

    txtName = AddTextBox("txtName", 1080, 36, 2892, 288, false);
    GuardUserText(txtName, kControlInNameMessage);
    txtID = AddTextBox("txtID", 1080, 360, 1812, 288, false);
    GuardUserText(txtID, kControlInIDMessage);

    cboTaskLevel = new QComboBox(this);
    cboTaskLevel->setObjectName(QStringLiteral("cboTaskLevel"));
    cboTaskLevel->setFont(LegacyFont(false));
    cboTaskLevel->setEditable(true);
    // A typed level stays text: it is neither added to the list nor completed to an item.
    cboTaskLevel->setInsertPolicy(QComboBox::NoInsert);
    cboTaskLevel->setCompleter(nullptr);
    cboTaskLevel->setEditText(QString::fromLatin1(kShownLevel));
    Place(cboTaskLevel, 1080, 720, 1812, 300);
    GuardCodePage(cboTaskLevel);

    txtPwd = AddTextBox("txtPwd", 1080, 1080, 1452, 288, true);
    txtPwd->setEchoMode(QLineEdit::Password);
    cmdOK = AddButton("cmdOK", QStringLiteral("OK"), 3000, 360, 972, 372);
    cmdCancel = AddButton("cmdCancel", QStringLiteral("Cancel"), 3000, 840, 972, 372);
    lblPwd = AddLabel("lblPwd", QString::fromLatin1(kFirstMessage), 120, 1440, 552, 192);
    SetMessageLine(lblPwd);
    NameField(AddLabel("Label1(0)", QStringLiteral("Password:"), 120, 1200, 876, 192), txtPwd);
    NameField(AddLabel("Label1(1)", QStringLiteral("Name:"), 120, 120, 552, 192), txtName);
    NameField(AddLabel("Label1(2)", QStringLiteral("ID:"), 120, 480, 240, 192), txtID);
    NameField(AddLabel("Label1(3)", QStringLiteral("Level:"), 120, 816, 516, 192), cboTaskLevel);

    cmdOK->setDefault(true);
    SetCancelButton(cmdCancel);
    setTabOrder(txtName, txtID);
    setTabOrder(txtID, cboTaskLevel);
    setTabOrder(cboTaskLevel, txtPwd);
    setTabOrder(txtPwd, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    txtName->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &frmNewUser::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmNewUser::cmdCancel_Click);
}

void frmNewUser::Form_Load() {
    CenterForm(module.platform, *this);
    // Emptied first, so that a second load does not list the levels twice.
    cboTaskLevel->clear();
    for (const char* item : kLevelItems) {
        cboTaskLevel->addItem(QString::fromLatin1(item));
    }
    // Adding the first item selects it; the box is to show its own text with none selected.
    cboTaskLevel->setCurrentIndex(-1);
    // Setting the index to -1 also empties the edit text of an editable box, so the text has to be
    // set after it.
    cboTaskLevel->setEditText(QString::fromLatin1(kShownLevel));
    EntryCount = 0;
    txtName->setFocus();
}

void frmNewUser::Form_Unload() {
    EntryCount = 0;
    Wipe(FirstEntry);
    Wipe(SecondEntry);
    txtName->clear();
    txtID->clear();
    txtPwd->clear();
    ShowMessage(QString::fromLatin1(kFirstMessage));
}

void frmNewUser::cmdCancel_Click() {
    Unload();
}

void frmNewUser::ShowMessage(const QString& message) {
    ShowMessageLine(message);
}

// Maps a broken rule to the box to clear and focus. The level has no QLineEdit member of its own
// and shares the password's case; EntriesMeetTheRules handles a separator in the level itself,
// through the combo box.
QLineEdit* frmNewUser::TextBoxOf(UserField field) const {
    switch (field) {
    case UserField::Name:
        return txtName;
    case UserField::ID:
        return txtID;
    case UserField::Level:
    case UserField::Password:
        break;
    }
    return txtPwd;
}

// Stops at the first broken rule, from missing fields through control characters and lengths to
// the separator, and moves the focus to the box at fault. An empty level is not among the missing
// fields asked for.
bool frmNewUser::EntriesMeetTheRules(const Text& levelText) {
    Windowing& platform = module.platform;
    const auto refuse = [&](QWidget* field, const QString& message) {
        field->setFocus();
        platform.Beep();
        ShowMessage(message);
        return false;
    };
    if (txtName->text().isEmpty()) {
        return refuse(txtName, QStringLiteral("User Name is required."));
    }
    if (txtID->text().isEmpty()) {
        return refuse(txtID, QStringLiteral("User ID is required."));
    }
    if (txtPwd->text().isEmpty()) {
        return refuse(txtPwd, QStringLiteral("Password is required."));
    }
    // The boxes refuse control characters where they are typed; a text set otherwise meets the rule here.
    auto broken = CheckControlCharacters(TextOf(txtName), TextOf(txtID));
    // Lengths are checked only when no control character was found, so one press reports one
    // problem.
    if (!broken) {
        broken = CheckLengths(TextOf(txtName), TextOf(txtID), TextOf(txtPwd));
    }
    if (broken) {
        platform.Beep();
        platform.MsgBox(broken->message, vbExclamation, broken->title);
        QLineEdit* field = TextBoxOf(broken->field);
        field->clear();
        field->setFocus();
        return false;
    }
    // The password and the level become fields of the PasswordText, where "|" has no escape.
    if (const auto broken = CheckSeparator(TextOf(txtPwd), levelText)) {
        const bool inLevel = broken->field == UserField::Level;
        // The cast gives both branches of the conditional the common type QWidget*. The focus goes
        // to the combo box, while the selection needs the line edit inside it.
        refuse(inLevel ? static_cast<QWidget*>(cboTaskLevel) : txtPwd, ToQString(broken->message));
        (inLevel ? cboTaskLevel->lineEdit() : txtPwd)->selectAll();
        return false;
    }
    return true;
}

bool frmNewUser::PasswordTypedTwice() {
    Windowing& platform = module.platform;
    // A press refused by the rules does not get here, because cmdOK_Click short-circuits, so it
    // does not count as an entry.
    ++EntryCount;
    if (EntryCount == 1) {
        FirstEntry = UpperCasedSecret(txtPwd);
        txtPwd->clear();
        ShowMessage(QStringLiteral("Verify New password:"));
        txtPwd->setFocus();
        return false;
    }
    SecondEntry = UpperCasedSecret(txtPwd);
    const bool entriesDiffer = SecondEntry != FirstEntry;
    Wipe(SecondEntry);
    if (entriesDiffer) {
        platform.Beep();
        platform.MsgBox("Sorry - entries do not match", vbExclamation, "Password");
        txtPwd->setSelection(0, static_cast<int>(txtPwd->text().size()));
        // Back to 0, so the next accepted press counts as 1 and its password overwrites FirstEntry
        // instead of being compared with it.
        EntryCount = 0;
        ShowMessage(QStringLiteral("Re-enter New password:"));
        return false;
    }
    return true;
}

bool frmNewUser::NewOrConfirmedEdit(const Text& typedID, bool& isNewUser) {
    Windowing& platform = module.platform;
    isNewUser = true;
    const Outcome<bool> held = OnRecords(module, [&](UserRecordAccess& records) { return records.Holds(typedID); });
    // Three cases: a failed lookup stops here, false leaves isNewUser true, and true needs a Yes
    // before isNewUser turns false.
    if (!held) {
        // Not knowing whether the ID exists, neither an add nor an edit is safe.
        ShowReadError(platform, held.error());
        return false;
    }
    if (held.value()) {
        platform.Beep();
        module.LastAnswer =
            platform.MsgBox("User Exist! Is this an Edit?", vbCritical | vbYesNo, "Edit of Existing User");
        if (module.LastAnswer != vbYes) {
            txtName->clear();
            txtID->clear();
            txtPwd->clear();
            txtName->setFocus();
            return false;
        }
        isNewUser = false;
    }
    return true;
}

void frmNewUser::cmdOK_Click() {
    // The level is read once, so the text checked for the separator is the same text whose first
    // character is written later.
    const Text levelText = TextOf(cboTaskLevel);
    if (!EntriesMeetTheRules(levelText) || !PasswordTypedTwice()) {
        return;
    }
    bool isNewUser = true;
    const Text typedID = TextOf(txtID);
    if (!NewOrConfirmedEdit(typedID, isNewUser)) {
        return;
    }
    // Only the first character of the level is kept: "2 - Staff" gives "2", and an empty level
    // gives an empty field.
    FirstEntry = NewPasswordText(FirstEntry, levelText.substr(0, 1));
    // ID and name are upper-cased only here; the password already was when PasswordTypedTwice took
    // it.
    WriteUser(module, isNewUser, codepage::UCase(typedID), codepage::UCase(TextOf(txtName)), FirstEntry);
    EntryCount = 0;
    Unload();
}

} // namespace tallowick
