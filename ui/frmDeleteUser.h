// Placeholder until the dialog is built.
#pragma once

#include "ui/FormLayout.h"

namespace tallowick {

class frmDeleteUser : public LegacyForm {
public:
    frmDeleteUser(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) { setObjectName(QStringLiteral("frmDeleteUser")); }
};

} // namespace tallowick
