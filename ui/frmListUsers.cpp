// The user list and details dialog.
#include "ui/frmListUsers.h"

#include "records/AccessLevel.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "text/SecretMemory.h"
#include "ui/UserListBox.h"

#include <QPushButton>

namespace tallowick {
// Shows a list of users and, for the selected one, a box with level and dates. Form_Load decides
// by the current user's level whether the records are walked or a single line is built from the
// module's own fields. Both sources fill the same UserLines, so btnMore_Click works alike for
// either, reading the chosen record by its ID at each request.
frmListUsers::frmListUsers(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) {
    setObjectName(QStringLiteral("frmListUsers"));
    setWindowTitle(QStringLiteral("List Users"));
    SetSizableClientTwips(4095, 1680);

    lbxUserList = AddListBox<UserListBox>("lbxUserList", 120, 120, 2892, 1200);
    NameList(lbxUserList, windowTitle());
    Cancel = AddButton("Cancel", QStringLiteral("Cancel"), 3120, 960, 852, 372);
    btnMore = AddButton("btnMore", QStringLiteral("More Info"), 3120, 240, 852, 372);
    btnMore->setFont(LegacyFont(false));
    setTabOrder(lbxUserList, Cancel);
    setTabOrder(Cancel, btnMore);

    connect(btnMore, &QPushButton::clicked, this, &frmListUsers::btnMore_Click);
    connect(Cancel, &QPushButton::clicked, this, &frmListUsers::Cancel_Click);
    connect(lbxUserList, &QListView::doubleClicked, this, &frmListUsers::lbxUserList_DblClick);
}

void frmListUsers::Form_Load() {
    CenterForm(module.platform, *this);
    UserLines lines;
    // The threshold is inclusive: level 4 gets every user, level 3 only its own line, without a
    // walk through the records.
    if (LevelValue(module.CurrentLevel) >= 4) {
        lines = ReadEveryUserLine(module);
    } else {
        lines.Add(module.CurrentUserID, module.CurrentUserName);
    }
    lbxUserList->Fill(std::move(lines));
    lbxUserList->setFocus();
}

void frmListUsers::btnMore_Click() {
    const auto selected = lbxUserList->SelectedLine();
    if (!selected) {
        module.platform.Beep();
        return;
    }
    // The line's own ID, not the text before its first comma: an ID may hold a comma.
    Text info = selected->userID;
    // The record read back holds the user's password beside the level and dates shown.
    WipeOnExit wipeInfo(info);
    // info goes in as the UserID and comes back as the record's password text, so the box below
    // takes the ID and name from the selected line instead.
    ReadUser(module, false, info);
    const PasswordDetails details = SplitPasswordDetails(info);
    // QtWindowing turns each vbCr into a newline.
    module.platform.MsgBox("ID & Name: " + selected->line + vbCr + "Task Level is " + details.level + vbCr +
                               "Last Change was " + details.lastChange + vbCr + "Expires on " + details.expires,
                           vbInformation, "Details");
}

void frmListUsers::lbxUserList_DblClick() {
    btnMore_Click();
}

void frmListUsers::Cancel_Click() {
    Unload();
}

} // namespace tallowick
