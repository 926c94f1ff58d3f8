// The program's widget style: the platform's own, with an asterisk for each character of a
// password box as the forms ask, not the style's dot.
#pragma once

#include <QProxyStyle>

namespace tallowick {

class AsteriskPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

} // namespace tallowick
