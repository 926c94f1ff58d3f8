// The PasswordText of a new password from Qt's clock.
#include "records/NewPasswordText.h"

#include "records/DateTimeText.h"

namespace tallowick {

Text NewPasswordText(const Text& password, const Text& level) {
    return NewPasswordText(password, level, NowInWholeSeconds);
}

Text NewPasswordText(const Text& password, const Text& level, const std::function<QDateTime()>& clock) {
    const Text lastChange = DateTimeText(clock());
    const Text expires = DateTimeText(clock().addDays(kPasswordLifetimeDays));
    return JoinPasswordText(password, level, lastChange, expires);
}

} // namespace tallowick
