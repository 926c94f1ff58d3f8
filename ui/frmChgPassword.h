// Placeholder until the dialog is built.
#pragma once

#include "ui/FormLayout.h"

namespace tallowick {

class frmChgPassword : public LegacyForm {
public:
    frmChgPassword(AccessModule& module, QWidget* parent) : LegacyForm(module, parent) { setObjectName(QStringLiteral("frmChgPassword")); }
};

} // namespace tallowick
