// The asterisk of the password boxes.
#include "ui/PasswordStyle.h"

namespace tallowick {

int AsteriskPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                     QStyleHintReturn* returnData) const {
    if (hint == QStyle::SH_LineEdit_PasswordCharacter) {
        return '*';
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace tallowick
