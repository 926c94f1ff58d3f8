// The change-password dialog.
#include "ui/frmChgPassword.h"

#include "records/DateTimeText.h"
#include "records/NewUserRules.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "text/SecretMemory.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tallowick {

// Lets the current user change their password with two accepted presses of OK. Each press checks
// the old password again; the first stores the new one and empties its box, the second compares
// and, on a match, writes the record. EntryCount tells the presses apart and FirstEntry carries
// the password between them. Cancel, a mismatch and a finished change each end in Unload;
// Form_Unload resets the count and wipes the entries.
frmChgPassword::frmChgPassword(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) {
    setObjectName(QStringLiteral("frmChgPassword"));
    setWindowTitle(QStringLiteral("Change Password"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetClientTwips(4035, 1575);

    txtOldPwd = AddTextBox("txtOldPwd", 480, 360, 1550, 300, true);
    txtOldPwd->setEchoMode(QLineEdit::Password);
    txtNewPwd = AddTextBox("txtNewPwd", 480, 960, 1550, 300, true);
    txtNewPwd->setEchoMode(QLineEdit::Password);
    NameField(AddLabel("lblOPass", QStringLiteral("Old Password:"), 480, 120, 1212, 192), txtOldPwd);
    NameField(AddLabel("lblNPass", QStringLiteral("New Password: "), 480, 720, 1332, 192), txtNewPwd);
    cmdOk = AddButton("cmdOk", QStringLiteral("OK"), 2760, 360, 972, 372);
    cmdCancel = AddButton("cmdCancel", QStringLiteral("Cancel"), 2760, 960, 972, 372);
    lblPwd = AddLabel("lblPwd", QString(), 480, 1320, 60, 192);
    SetMessageLine(lblPwd);

    // No cancel button: Escape does nothing here, only Cancel and the close box leave.
    cmdOk->setDefault(true);
    setTabOrder(txtOldPwd, txtNewPwd);
    setTabOrder(txtNewPwd, cmdOk);
    setTabOrder(cmdOk, cmdCancel);
    txtOldPwd->setFocus();

    connect(cmdOk, &QPushButton::clicked, this, &frmChgPassword::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmChgPassword::cmdCancel_Click);
}

void frmChgPassword::Form_Load() {
    CenterForm(module.platform, *this);
    txtOldPwd->setFocus();
}

void frmChgPassword::Form_Unload() {
    EntryCount = 0;
    Wipe(FirstEntry);
    Wipe(SecondEntry);
    txtOldPwd->clear();
    txtNewPwd->clear();
    ShowMessage("");
}

void frmChgPassword::cmdCancel_Click() {
    Unload();
}

void frmChgPassword::ShowMessage(const char* message) {
    ShowMessageLine(QString::fromLatin1(message));
}

void frmChgPassword::cmdOk_Click() {
    Windowing& platform = module.platform;
    // refuse returns nothing, so "return refuse(...)" both reports the problem and ends the click
    // handler without touching EntryCount.
    const auto refuse = [&](QLineEdit* field, const char* message) {
        field->setFocus();
        platform.Beep();
        ShowMessage(message);
    };
    if (txtOldPwd->text().isEmpty()) {
        return refuse(txtOldPwd, "Old Password is required.");
    }
    if (txtNewPwd->text().isEmpty()) {
        return refuse(txtNewPwd, "New Password is required.");
    }
    Text oldPassword = UpperCasedSecret(txtOldPwd);
    // The result is kept as a bool so that the typed copy can be wiped before a message box
    // blocks. The typed text is upper-cased first, so letter case in the box does not matter.
    const bool oldDiffers = oldPassword != module.CurrentPassword;
    Wipe(oldPassword);
    if (oldDiffers) {
        platform.MsgBox("Incorrect password - please try again", vbExclamation, "Password");
        txtOldPwd->clear();
        txtOldPwd->setFocus();
        return;
    }
    // The new password becomes a field of the PasswordText, where "|" has no escape.
    if (const auto broken = CheckSeparator(TextOf(txtNewPwd), Text{})) {
        refuse(txtNewPwd, broken->message.c_str());
        txtNewPwd->selectAll();
        return;
    }
    txtNewPwd->setFocus();

    // Reached only when the checks above have passed, so a refused press does not count as an
    // entry: 0 becomes 1 on the first accepted press and 2 on the second.
    ++EntryCount;
    if (EntryCount == 1) {
        FirstEntry = UpperCasedSecret(txtNewPwd);
        // Only the new-password box is emptied; the old one keeps its text, which has to pass the
        // check again on the next press.
        txtNewPwd->clear();
        platform.Beep();
        ShowMessage("Verify New password:");
        txtNewPwd->setFocus();
        return;
    }
    SecondEntry = UpperCasedSecret(txtNewPwd);
    const bool entriesDiffer = SecondEntry != FirstEntry;
    Wipe(SecondEntry);
    if (entriesDiffer) {
        platform.MsgBox("Sorry - entries do not match", vbExclamation, "Password");
        Unload();
        return;
    }
    // A record whose level field was empty reads back with "|" as its level; writing that
    // back would shift every later field, so the empty field is kept instead.
    const Text level = module.CurrentLevel == "|" ? Text{} : module.CurrentLevel;
    // FirstEntry is reused for the whole password text, so the wipe in Form_Unload covers it as
    // well.
    FirstEntry = NewPasswordText(FirstEntry, level);
    // False marks an edit of an existing user's record.
    WriteUser(module, false, module.CurrentUserID, module.CurrentUserName, FirstEntry);
    EntryCount = 0;
    Unload();
}

} // namespace tallowick
