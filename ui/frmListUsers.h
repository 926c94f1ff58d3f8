// The user list: every user for levels 4 and 5, only the own line below, and a box with the
// level, last change and expiry of the selected user.
#pragma once

#include "ui/FormLayout.h"

namespace tallowick {

class UserListBox;

class frmListUsers : public LegacyForm {
public:
    frmListUsers(AccessModule& module, QWidget* parent);

    void btnMore_Click();
    void lbxUserList_DblClick();
    void Cancel_Click();

protected:
    void Form_Load() override;

private:
    UserListBox* lbxUserList;
    QPushButton* Cancel;
    QPushButton* btnMore;
};

} // namespace tallowick
