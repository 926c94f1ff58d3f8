// The change-password dialog: the current password confirmed, the new one typed twice, then
// written into the current user's record with a fresh expiry.
#pragma once

#include "ui/FormLayout.h"

#include <cstdint>

namespace tallowick {

class frmChgPassword : public LegacyForm {
public:
    frmChgPassword(AccessModule& module, QWidget* parent);

    void cmdOk_Click();
    void cmdCancel_Click();

protected:
    void Form_Load() override;
    // Releasing the instance: whoever shows this form again gets a fresh one.
    void Form_Unload() override;

private:
    void ShowMessage(const char* message);

    std::int16_t EntryCount = 0;
    Text FirstEntry;
    Text SecondEntry;
    QLineEdit* txtOldPwd;
    QLineEdit* txtNewPwd;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;
    QLabel* lblPwd;
};

} // namespace tallowick
