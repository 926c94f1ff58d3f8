// The login dialog: three attempts per showing, no way out but Cancel, and an expired
// password leads into the change of password.
#pragma once

#include "ui/FormLayout.h"

#include <cstdint>

namespace tallowick {

class frmPassWord : public LegacyForm {
public:
    frmPassWord(AccessModule& module, QWidget* parent);

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void Form_Load() override;
    // A close by any other means than the buttons ends the program, as Cancel does.
    void reject() override;

private:
    void LeadIntoChangeIfExpired();

    std::int16_t Attempts = 0;
    QLineEdit* txtID;
    QLineEdit* txtPwd;
    QLabel* lblPwd;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

} // namespace tallowick
