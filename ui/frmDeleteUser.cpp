// The delete-user dialog.
#include "ui/frmDeleteUser.h"

#include "records/UserRecords.h"
#include "ui/UserListBox.h"

#include <QPushButton>

namespace tallowick {

// Lists the users and deletes the selected one after a Yes. Form_Load reads the lines once; the
// button and a double click share btnDelete_Click, which takes the selection, asks, deletes the
// record by its ID and drops the row. The list is not read again after a delete, so it shows the
// records as they were at loading, less the rows removed here.
frmDeleteUser::frmDeleteUser(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) {
    setObjectName(QStringLiteral("frmDeleteUser"));
    setWindowTitle(QStringLiteral("Delete User"));
    SetSizableClientTwips(4080, 1680);

    lbxUserList = AddListBox<UserListBox>("lbxUserList", 120, 120, 2892, 1200);
    NameList(lbxUserList, windowTitle());
    btnDelete = AddButton("btnDelete", QStringLiteral("Delete"), 3120, 240, 852, 372);
    btnCancel = AddButton("btnCancel", QStringLiteral("Cancel"), 3120, 840, 852, 372);
    setTabOrder(lbxUserList, btnDelete);
    setTabOrder(btnDelete, btnCancel);

    connect(btnDelete, &QPushButton::clicked, this, &frmDeleteUser::btnDelete_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmDeleteUser::btnCancel_Click);
    connect(lbxUserList, &QListView::doubleClicked, this, &frmDeleteUser::lbxUserList_DblClick);
}

void frmDeleteUser::Form_Load() {
    CenterForm(module.platform, *this);
    lbxUserList->Fill(ReadEveryUserLine(module));
    lbxUserList->setFocus();
}

void frmDeleteUser::btnDelete_Click() {
    Windowing& platform = module.platform;
    const auto selected = lbxUserList->SelectedLine();
    if (!selected) {
        platform.Beep();
        return;
    }
    platform.Beep();
    // The answer goes through the shared module.LastAnswer; anything but Yes leaves record and row
    // alone.
    module.LastAnswer =
        platform.MsgBox("Do you really wish to delete User " + selected->line, vbCritical | vbYesNo, "Delete User");
    if (module.LastAnswer != vbYes) {
        return;
    }
    // The line's own ID, not the text before its first comma: an ID may hold a comma.
    DeleteUser(module, selected->userID);
    // Rows below move up: removing row 2 turns row 3 into row 2, so a row number taken earlier is
    // stale.
    lbxUserList->RemoveLine(selected->row);
    lbxUserList->clearSelection();
    lbxUserList->setFocus();
}

void frmDeleteUser::lbxUserList_DblClick() {
    btnDelete_Click();
}

void frmDeleteUser::btnCancel_Click() {
    Unload();
}

} // namespace tallowick
