// A local date-time as Qt's QDateTime and back, for the Qt side of the date-time texts.
#pragma once

#include "records/LocalDateTime.h"

#include <QDateTime>

namespace tallowick {

// The moment in local time. Where Qt's local time at the moment shows other fields than the
// reading's, as in an hour the clock skips, the fields stand, as Qt's parser built them.
inline QDateTime ToQDateTime(const LocalDateTime& moment) {
    const QDate date(moment.year, moment.month, moment.day);
    const QTime time(moment.hour, moment.minute, moment.second, moment.msec);
    QDateTime atMoment = QDateTime::fromMSecsSinceEpoch(moment.msecsSinceEpoch, Qt::LocalTime);
    if (atMoment.date() == date && atMoment.time() == time) {
        return atMoment;
    }
    return QDateTime(date, time);
}

inline LocalDateTime ToLocalDateTime(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    return LocalDateTime{local.toMSecsSinceEpoch(), date.year(),   date.month(),   date.day(),
                         time.hour(),               time.minute(), time.second(), time.msec()};
}

} // namespace tallowick
