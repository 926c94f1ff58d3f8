// The date-time texts of a PasswordText: written under the user's regional conventions with a
// four-digit year, and read back under those, the US form the older files hold, or ISO 8601.
#pragma once

#include "text/Outcome.h"

#include <QDateTime>
#include <QLocale>

#include <functional>
#include <optional>

namespace tallowick {

// The conventions texts follow: the default QLocale, with en_US standing in for C and POSIX.
QLocale DateTimeLocale();

// The current local date-time in whole seconds.
QDateTime NowInWholeSeconds();

// Short date, one blank, long time with seconds and no time zone; the date alone at exactly
// midnight. Falls back to ISO 8601 where the conventions use characters outside the code page
// or give a text that does not read back as the same date and time.
Text DateTimeText(const QDateTime& moment);

std::optional<QDateTime> ReadDateTimeText(const Text& text);

// The PasswordText of a new password: password, level, now, now plus 90 days (the clock is
// read once for each date-time).
Text NewPasswordText(const Text& password, const Text& level);
// The same with the clock given, so tests can fix both readings.
Text NewPasswordText(const Text& password, const Text& level, const std::function<QDateTime()>& clock);

inline constexpr int kPasswordLifetimeDays = 90;

} // namespace tallowick
