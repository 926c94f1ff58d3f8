// The new-user dialog: an administrator adds a user or, after confirming, replaces the name,
// password and level of an existing one.
#pragma once

#include "records/NewUserRules.h"
#include "ui/FormLayout.h"

#include <cstdint>

class QComboBox;

namespace tallowick {

class frmNewUser : public LegacyForm {
public:
    frmNewUser(AccessModule& module, QWidget* parent);

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void Form_Load() override;
    // Releasing the instance: whoever shows this form again gets a fresh one.
    void Form_Unload() override;

private:
    void ShowMessage(const QString& message);
    // The text box a length limit names.
    QLineEdit* TextBoxOf(UserField field) const;
    // The steps of OK, in their order; each false when it stopped at a box or a message.
    bool EntriesMeetTheRules(const Text& levelText);
    bool PasswordTypedTwice();
    bool NewOrConfirmedEdit(const Text& typedID, bool& isNewUser);

    std::int16_t EntryCount = 0;
    Text FirstEntry;
    Text SecondEntry;
    QLineEdit* txtName;
    QLineEdit* txtID;
    QComboBox* cboTaskLevel;
    QLineEdit* txtPwd;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QLabel* lblPwd;
};

} // namespace tallowick
