// The date-time texts as Qt date-times.
#include "records/DateTimeText.h"

#include "records/QtDateTime.h"

namespace tallowick {

QDateTime NowInWholeSeconds() {
    QDateTime now = QDateTime::currentDateTime();
    // The milliseconds, left out of this QTime, default to zero; the written text has no place for
    // them.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

Text DateTimeText(const QDateTime& moment) {
    // Counted in milliseconds, so 00:00:00.500 is not midnight and is written with its time, as
    // 00:00:00.
    const bool midnight = moment.time().msecsSinceStartOfDay() == 0;
    return moment.toString(midnight ? QLatin1String("yyyy-MM-dd") : QLatin1String("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

DateTimeReading ReadDateTime(const Text& text) {
    DateTimeReading reading;
    for (const LocalDateTime& moment : ReadLocalDateTime(text).readings) {
        // The order is kept, because earliest() takes the front element.
        reading.readings.push_back(ToQDateTime(moment));
    }
    return reading;
}

std::optional<QDateTime> ReadDateTimeText(const Text& text) {
    return ReadDateTime(text).earliest();
}

} // namespace tallowick
