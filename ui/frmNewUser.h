// Placeholder until the dialog is built.
#pragma once

#include "ui/FormLayout.h"

namespace tallowick {

class frmNewUser : public LegacyForm {
public:
    frmNewUser(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) { setObjectName(QStringLiteral("frmNewUser")); }
};

} // namespace tallowick
