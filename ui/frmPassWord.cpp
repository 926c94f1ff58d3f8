// The login dialog.
#include "ui/frmPassWord.h"

#include "records/DateTimeText.h"
#include "records/UserRecords.h"
#include "text/CodePage.h"
#include "text/SecretMemory.h"
#include "ui/frmChgPassword.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tallowick {
namespace {

// The expiry box's style as the design numbers it, 42: the question icon and button bits 10,
// which name no set, so the box shows OK.
constexpr MsgBoxStyle kExpiredStyle = vbQuestion + MsgBoxStyle(10);
static_assert(kExpiredStyle.number() == 42);

} // namespace

frmPassWord::frmPassWord(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) {
    setObjectName(QStringLiteral("frmPassWord"));
    setWindowTitle(QStringLiteral("Enter ID & Password"));
    // CustomizeWindowHint with only the title hint leaves the title bar without a system menu or
    // close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetClientTwips(4035, 1575);

    txtID = AddTextBox("txtID", 360, 240, 1692, 336, false);
    txtPwd = AddTextBox("txtPwd", 360, 840, 1692, 336, true);
    txtPwd->setEchoMode(QLineEdit::Password);
    QLabel* passwordLabel = AddLabel("Label1(0)", QStringLiteral("Enter your password:"), 360, 600, 1752, 192);
    cmdOK = AddButton("cmdOK", QStringLiteral("OK"), 2760, 240, 972, 372);
    cmdCancel = AddButton("cmdCancel", QStringLiteral("Cancel"), 2760, 840, 972, 372);
    QLabel* idLabel = AddLabel("Label1(1)", QStringLiteral("Enter your User ID:"), 360, 0, 1572, 192);
    lblPwd = AddLabel("lblPwd", QString(), 360, 1320, 60, 192);
    SetMessageLine(lblPwd);
    NameField(idLabel, txtID);
    NameField(passwordLabel, txtPwd);

    // As the default button, OK also answers Enter typed in either text box.
    cmdOK->setDefault(true);
    setTabOrder(txtID, txtPwd);
    setTabOrder(txtPwd, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    txtID->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &frmPassWord::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmPassWord::cmdCancel_Click);
}

void frmPassWord::Form_Load() {
    CenterForm(module.platform, *this);
}

// The base reject() is not called, so Escape does not simply hide the dialog and let the caller
// carry on without a login.
void frmPassWord::reject() {
    module.platform.End(EndStatus::Normal);
}

void frmPassWord::cmdCancel_Click() {
    module.platform.End(EndStatus::Normal);
}

// Empty boxes are turned away first, ID before password, and return before the counter moves, so
// they cost no attempt. A filled-in try is counted, looked up and compared, then either refused or
// let through to the expiry check.
void frmPassWord::cmdOK_Click() {
    Windowing& platform = module.platform;
    const auto refuseEmpty = [&](QLineEdit* field, const char* message) {
        field->setFocus();
        platform.Beep();
        ShowMessageLine(QString::fromLatin1(message));
    };
    if (txtID->text().isEmpty()) {
        return refuseEmpty(txtID, "User ID is required.");
    }
    if (txtPwd->text().isEmpty()) {
        return refuseEmpty(txtPwd, "User Password is required.");
    }
    ++Attempts;
    // The upper-cased ID is stored in the module before the lookup and stays there even when the
    // try is refused.
    module.CurrentUserID = codepage::UCase(TextOf(txtID));
    Text typed = UpperCasedSecret(txtPwd);
    // The typed password goes with the lookup, for a keeper that compares it itself.
    const bool found = ReadUser(module, true, module.CurrentUserID, typed).found();
    // The result is settled here because typed is wiped on the next line, ahead of the branch, so
    // no path out keeps the password. CurrentPassword is compared only when a record was found.
    const bool refused = !found || typed != module.CurrentPassword;
    Wipe(typed);
    if (refused) {
        // Tries one and two fall through to the retry message; the third ends the program.
        if (Attempts >= 3) {
            platform.MsgBox("ACCESS DENIED", vbCritical, "Password");
            platform.End(EndStatus::AccessDenied);
            return;
        }
        platform.Beep();
        platform.MsgBox("Invalid password - please try again", vbExclamation, "Password");
        // Only the password is cleared; the ID stays for the next try.
        txtPwd->clear();
        txtPwd->setFocus();
        return;
    }
    // The login form is unloaded before any expiry message. The next call still reads this
    // object's members, so the object has to outlive Unload().
    Unload();
    LeadIntoChangeIfExpired();
}

void frmPassWord::LeadIntoChangeIfExpired() {
    // An expiry that does not read back as a date-time counts as expired, so the user is led
    // into the change that writes a readable one.
    const auto expires = ReadDateTimeText(module.CurrentExpires);
    // Only the dates count, not the time of day: an expiry tomorrow gives 1 and passes, while one
    // later today gives 0 and already counts as expired. An unreadable expiry is also given 0.
    const qint64 days = expires ? QDate::currentDate().daysTo(expires->date()) : 0;
    if (days >= 1) {
        return;
    }
    module.platform.Beep();
    module.platform.MsgBox("Your password has expired. You will have to change it.", kExpiredStyle, "Expired User");
    // The parent is this form's own parent, since the login form is already unloaded.
    frmChgPassword change(module, parentWidget());
    change.ShowModal();
}

} // namespace tallowick
