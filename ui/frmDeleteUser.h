// The delete-user dialog: every user listed, a confirmed delete of the selected one, and the
// dialog stays open for the next.
#pragma once

#include "ui/FormLayout.h"

namespace tallowick {

class UserListBox;

class frmDeleteUser : public LegacyForm {
public:
    frmDeleteUser(AccessModule& module, QWidget* parent);

    void btnDelete_Click();
    void lbxUserList_DblClick();
    void btnCancel_Click();

protected:
    void Form_Load() override;

private:
    UserListBox* lbxUserList;
    QPushButton* btnDelete;
    QPushButton* btnCancel;
};

} // namespace tallowick
