// Placeholder until the dialog is built.
#pragma once

#include "ui/FormLayout.h"

namespace tallowick {

class frmListUsers : public LegacyForm {
public:
    frmListUsers(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) { setObjectName(QStringLiteral("frmListUsers")); }
};

} // namespace tallowick
