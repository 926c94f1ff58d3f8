// The date-time texts of a PasswordText as Qt date-times, for the dialogs: the readings of
// records/LocalDateTime.h, and the texts written from Qt's clock.
#pragma once

#include "records/LocalDateTime.h"
#include "text/Outcome.h"

#include <QDateTime>

#include <optional>

namespace tallowick {

// The current local date-time in whole seconds.
QDateTime NowInWholeSeconds();

// "yyyy-MM-dd HH:mm:ss", local time without a zone; the date alone at exactly midnight.
Text DateTimeText(const QDateTime& moment);

// What a stored text can mean, as ReadLocalDateTime reads it.
using DateTimeReading = DateTimeReadingOf<QDateTime>;

DateTimeReading ReadDateTime(const Text& text);

// The earliest reading, or nothing when the text reads as no date-time.
std::optional<QDateTime> ReadDateTimeText(const Text& text);

} // namespace tallowick
