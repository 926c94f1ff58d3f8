// The PasswordText of a new password with its dates from Qt's clock, as the dialogs and the
// tool write it.
#pragma once

#include "records/PasswordText.h"

#include <QDateTime>

#include <functional>

namespace tallowick {

// Password, level, now, now plus 90 days (the clock is read once for each date-time).
Text NewPasswordText(const Text& password, const Text& level);
// The same with the clock given, so tests can fix both readings.
Text NewPasswordText(const Text& password, const Text& level, const std::function<QDateTime()>& clock);

} // namespace tallowick
